// FluxelMultipassTree: one pass of a render plan.
//
// A pass is a tree holding copies of the nodes it computes. Where it reads
// another pass's result it holds a FluxelMultipassSourceNode representing
// that pass, so a plan is a tree of passes with the top pass at its root.
// A program pass compiles into one fragment program (its shader is cached
// for the pass's life); a buffered pass has one buffered node at its root
// that renders itself. The pass planner (FluxelPassPlanner) builds passes and
// FluxelPassRefit fits them to the instruction limit and the texture units;
// the render engine (FluxelKRMultipassRender) renders them.
//
// A new pass has no nodes (no default source node), no image slot in use and
// its image counter at 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/FluxelTree.h"
#include "platform/kiron/KRRef.h"

class FluxelMultipassSourceNode;

extern const char* const FluxelMultipassTree_SubtreeRefCountKey;  // "subtreeRefCount"
// The creation info key under which the top pass keeps its planning map.
extern const char* const FluxelMultipassTree_PlanningMapKey;      // "planningMap"

class FluxelMultipassTree : public FluxelTree {
 public:
  FluxelMultipassTree();
  ~FluxelMultipassTree() override;
  static foundation::Ref<FluxelMultipassTree> create();

  std::string className() const override { return "FluxelMultipassTree"; }
  // "<FluxelMultipassTree: 0x..., root 'name' #tag>"
  std::string description() const override;

  // ----- planning (see FluxelPassPlanner)
  // The plan's top pass, or none when one program suffices or planning failed
  // (the error, 0 when none, goes through `error`, which may be null).
  static foundation::Ref<FluxelMultipassTree> multipassTreeFromTreeMaxFragProgInstructionsErrorPtr(
      FluxelTree* tree, int32_t maxInstructions, int32_t* error);
  static int32_t countInstructionsInProgram(const std::string& program);

  // ----- the pass
  FluxelNode* rootNode() const;
  int64_t rootNodeTag() const;
  // Pass-result source nodes in node order.
  std::vector<FluxelMultipassSourceNode*> multipassSourceNodes() const;
  // Gives every pass-result source node the lowest free texture unit (units of
  // image source nodes stay theirs) and brings image slots 1-7 in line. The
  // number of units in use, 16 when none was free for a source node.
  int32_t reassignTexUnits();

  int64_t representedOutputIndex() const { return representedOutputIndex_; }
  void setRepresentedOutputIndex(int64_t index) { representedOutputIndex_ = index; }
  const std::optional<foundation::Dictionary>& creationInfoDict() const { return creationInfo_; }
  void setCreationInfoDict(std::optional<foundation::Dictionary> info) { creationInfo_ = std::move(info); }
  // The number of consumers of a shared pass; 0 for a pass with one consumer.
  int64_t subtreeRefCount() const;

  // The pass's compiled program, made on first request; none (logged once)
  // when the pass gives no program or it does not compile.
  KRShaderRef cachedShader();
  void* cachedShaderRegMap() const { return nullptr; }
  // Drops the compiled program (a baked constant changed).
  void invalidateCachedShader();

  // A buffered pass: its root node's region; else the zero rectangle (the
  // render's project extent).
  FluxelRect regionOfDefinitionForRenderInfo(const foundation::Dictionary& renderInfo) const;
  bool usesTexCoords() const;
  // The pass's program, each pass it reads nested in "--- multipass ---" /
  // "--- end of pass ---" lines; empty (logged) when a source node has no pass.
  std::string indentedTextRepresentation();

  // Archiving: the tree's keys and "CreationInfoDict" (its plain values; the
  // top pass's planning map is not archived).
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  // Makes passes and pass-result source nodes known to the keyed unarchiver.
  static void registerArchiveClasses();

  // Deep copy with the creation info; the cached shader is not copied.
  foundation::Ref<FluxelTree> copy() const override;
  foundation::Ref<FluxelMultipassTree> copyPass() const;

 private:
  std::optional<std::string> nestedTextRepresentation();

  KRShaderRef cachedShader_ = nullptr;
  bool shaderFailed_ = false;
  int64_t representedOutputIndex_ = 0;
  std::optional<foundation::Dictionary> creationInfo_;
};
