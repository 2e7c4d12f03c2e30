// FluxelPassPlanner: turns a tree that cannot be drawn as one program into a
// plan of passes (FluxelMultipassTree), then has FluxelPassRefit fit them.
//
// Passes are cut along the tree's natural seams. Walking upstream from the
// root, the planner copies each node into the current pass and follows its
// one input that computes something. A node ends the pass (a seam) when it is
// buffered, when the input it follows comes from a buffered node, or when it
// has several computing inputs from different nodes. At a seam every computing
// input gets a pass of its own, read through a pass-result source node;
// inputs that compute nothing (constant branches) are copied along whole.
//
//      Input --> Blur* --> Add --> Mul --> root        * buffered
//                        Number -/
//
//   pass A (top):   [src(B)] --> Add --> Mul --> root   (Number copied into A)
//   pass B:         Input --> Blur*                     (a buffered pass)
//
// A node reading two outputs of one node (Separate RGBA, say) stays in one
// pass with it; two seams reading output 0 of one node share one pass (its
// "subtreeRefCount" counts the consumers); a constant branch on a buffered
// node's parameter stays in that node's pass, one on a plain input becomes a
// constant pass that the render engine evaluates on the CPU.
//
// Called by the render engine (limit 2000) and by nodes that plan a branch of
// their own (createSubtreeFromInput). The source tree is only read, apart
// from the live-output connection that planning makes and undoes.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Object.h"

class FluxelInput;
class FluxelMultipassTree;
class FluxelNode;
class FluxelPassPlanningMap;
class FluxelTree;

class FluxelPassPlanner {
 public:
  using InputSet = std::unordered_set<const FluxelInput*>;
  using PassList = std::vector<foundation::Ref<FluxelMultipassTree>>;  // null entries: no pass

  // Error codes of planning.
  static constexpr int32_t kErrorInstructionLimit = 1;  // a pass cannot be brought within the limit
  static constexpr int32_t kErrorTextureUnits = 2;      // a pass needs 8 or more texture units

  // The plan's top pass, or none when the tree's one program needs no buffered
  // rendering and counts at most `maxInstructions`, when the root is
  // unconnected, or when planning failed (`error`, may be null, says why).
  static foundation::Ref<FluxelMultipassTree> multipassTreeFromTree(FluxelTree* tree, int32_t maxInstructions,
                                                                     int32_t* error);

  // The pass computing what reaches `input`; none when it is unconnected.
  static foundation::Ref<FluxelMultipassTree> createSubtreeFromInput(FluxelInput* input, FluxelPassPlanningMap* map);
  // One entry per input of the node, inputs of parameters included.
  static PassList createBranchSubtreesFromNode(FluxelNode* node, const InputSet& excluded, FluxelPassPlanningMap* map);
  static PassList createBranchSubtreesFromNode(FluxelNode* node);

  // Copies everything upstream of `source` into `pass`, feeding `target`.
  static void copyBranchFromInputToInput(FluxelInput* source, FluxelInput* target, FluxelMultipassTree* pass);
  // Deletes the node and everything upstream of it from the pass.
  static void deleteBranchInTree(FluxelNode* node, FluxelMultipassTree* pass);
  // Whether the node or something upstream of it emits program instructions.
  static bool branchGeneratesFragProgInstructions(FluxelNode* node);

 private:
  struct Walk;
  static bool isTextureSource(const FluxelNode* node);
  static FluxelInput* counterpartInput(FluxelNode* original, FluxelNode* copy, const FluxelInput* input);
  static void sortInputs(Walk& walk, FluxelNode* node);
  static void closeSeam(Walk& walk, FluxelNode* node);
};
