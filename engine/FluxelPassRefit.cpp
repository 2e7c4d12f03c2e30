/*
 * Fits passes from the top down when splitting and from the bottom up when joining. A pass over
 * the limit gives a branch to a new pass through split; otherwise the passes its source nodes read
 * are refitted first, and join then tries to copy them in. The instruction count is carried from
 * one join to the next, so a later attempt starts from the size reached so far. The planning map
 * keeps a shared pass from being refitted twice, and an error from a lower pass ends the loop
 * above it.
 */
#include "engine/FluxelPassRefit.h"

#include <map>
#include <vector>

#include "engine/FluxelInput.h"
#include "engine/FluxelInstructionCounter.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelPassPlanner.h"
#include "engine/FluxelPassPlanningMap.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

namespace {

constexpr int32_t kJoinReserve = 8;      // instructions kept free before a join is tried
constexpr int32_t kMaxTextureUnits = 8;  // units a pass may use
constexpr int32_t kCountingLimit = 999;  // above it, passes are not counted before joining

}  // namespace

int32_t FluxelPassRefit::programCount(FluxelMultipassTree* pass) {
  return FluxelInstructionCounter::countInstructionsInProgram(pass->arbFragProgRepresentation());
}

void FluxelPassRefit::refit(FluxelMultipassTree* pass, int32_t maxInstructions, bool attemptJoining,
                            FluxelPassPlanningMap* map, int32_t* error) {
  FOUNDATION_ASSERT(error, "errorPtr shouldn't be nil");
  if (!pass || !map || map->isRefitted(pass)) return;
  Ref<FluxelMultipassTree> keepAlive(pass);
  int32_t count = 0;
  // A buffered pass is not counted and takes no joins. With a limit above 999 the count stays 0
  // until the first successful join stores the measured size.
  if (pass->needsBufferedRendering()) attemptJoining = false;
  else if (maxInstructions <= kCountingLimit) count = programCount(pass);
  if (count > maxInstructions) {
    if (split(pass, count, maxInstructions, map, error)) return;
    count = programCount(pass);
  }
  // With a limit of 64, a pass of 56 instructions may try a join and one of 57 may not.
  bool joinAllowed = attemptJoining && count <= maxInstructions - kJoinReserve;

  std::vector<FluxelMultipassSourceNode*> killList;
  std::map<int64_t, FluxelNode*> joinedRoots;  // root tag of a joined pass -> its copy in this pass
  // Works on the sources present at the start, since a join copies further nodes into the pass.
  // The references keep them alive until the kill list is done.
  const std::vector<FluxelMultipassSourceNode*> sources = pass->multipassSourceNodes();
  std::vector<Ref<FluxelNode>> holdSources(sources.begin(), sources.end());
  for (FluxelMultipassSourceNode* source : sources) {
    Ref<FluxelMultipassTree> represented(source->representedTree());
    if (!represented || source->outputs().empty()) continue;
    FluxelOutput* out = source->outputs()[0].get();
    const bool buffered = represented->needsBufferedRendering();
    // Two sources may read different outputs of one pass, so the second is wired to the copy made
    // for the first. An output index outside the copy's range falls through to the normal path.
    if (auto it = joinedRoots.find(represented->rootNodeTag()); !buffered && it != joinedRoots.end()) {
      // The same pass was joined already: read its copy.
      FluxelNode* joined = it->second;
      const int64_t index = represented->representedOutputIndex();
      if (index >= 0 && index < joined->outputCount()) {
        // The consumer list is copied because reconnecting an input takes it off this output.
        const std::vector<Ref<FluxelInput>> consumers = out->connectedInputs();
        for (auto& consumer : consumers) consumer->connectToOutput(joined->outputs()[size_t(index)].get());
        killList.push_back(source);
        continue;
      }
    }
    // Must be read before the call below, which marks the pass as refitted when it succeeds.
    const bool wasRefitted = map->isRefitted(represented.get());
    refit(represented.get(), maxInstructions, true, map, error);
    if (*error) return;
    // A pass refitted earlier through another consumer is joined only if it reads no further
    // passes itself.
    const bool joinable = !buffered && (!wasRefitted || represented->multipassSourceNodes().empty());
    // With several consumers the pass stays separate, as join moves just one input to the copy.
    if (!joinable || !joinAllowed || out->connectedInputs().size() != 1) continue;
    if (FluxelNode* joined = join(pass, source, maxInstructions, &count)) {
      killList.push_back(source);
      joinedRoots.emplace(represented->rootNodeTag(), joined);
      joinAllowed = count <= maxInstructions - kJoinReserve;
    }
  }
  // By now the consumers read the joined copies, so deleting these nodes cuts no live connection.
  for (FluxelMultipassSourceNode* source : killList) {
    FOUNDATION_ASSERT(source->outputs()[0]->connectedInputs().empty(),
                      "multipassSourceNode should have been disconnected before adding to kill list");
    pass->deleteNode(source);
  }
  if (pass->reassignTexUnits() < kMaxTextureUnits) {
    *error = 0;
    // Marked only on success; a pass that needs too many texture units stays unmarked.
    map->markRefitted(pass);
  } else {
    *error = FluxelPassPlanner::kErrorTextureUnits;
  }
}

bool FluxelPassRefit::split(FluxelMultipassTree* pass, int32_t count, int32_t maxInstructions,
                            FluxelPassPlanningMap* map, int32_t* error) {
  FluxelNode* root = pass->rootNode();
  FluxelInput* chosen = nullptr;
  // There is no break, so the last matching input wins: if inputs 0 and 2 both compute something,
  // input 2 is split off. Plain texture reads are skipped because moving them would save no
  // computation.
  if (root)
    for (FluxelInput* in : root->inputsIncludingParameters()) {
      FluxelNode* upstream = in->connectedNode();
      if (upstream && !dynamic_cast<FluxelTextureSourceNode*>(upstream) &&
          FluxelPassPlanner::branchGeneratesFragProgInstructions(upstream))
        chosen = in;
    }
  if (!chosen) {
    foundation::logMessage("  ** can't split subtree anymore");
    *error = FluxelPassPlanner::kErrorInstructionLimit;
    return true;
  }
  // Holds the old branch across the rewiring below, after which the input no longer leads to it.
  Ref<FluxelNode> oldBranch(chosen->connectedNode());
  // The new pass is built from what the input is connected to, so this has to come before the
  // input is switched to the source node.
  Ref<FluxelMultipassTree> branch = FluxelPassPlanner::createSubtreeFromInput(chosen, map);
  Ref<FluxelMultipassSourceNode> source =
      FluxelMultipassSourceNode::create("subtree split source node", pass, branch.get());
  pass->addNode(source.get());
  chosen->connectToOutput(source->outputs()[0].get());
  FluxelPassPlanner::deleteBranchInTree(oldBranch.get(), pass);
  const int32_t newCount = programCount(pass);
  // For a limit of 64, a rest of 50 instructions passes and the new branch is refitted, which may
  // split it again; a rest of 70 is an error.
  if (newCount <= maxInstructions) {
    refit(branch.get(), maxInstructions, true, map, error);
    return true;
  }
  foundation::logMessage("  ** splitting didn't help (instcount now %i, was %i)", int(newCount), int(count));
  *error = FluxelPassPlanner::kErrorInstructionLimit;
  return true;
}

FluxelNode* FluxelPassRefit::join(FluxelMultipassTree* pass, FluxelMultipassSourceNode* source,
                                  int32_t maxInstructions, int32_t* count) {
  FluxelMultipassTree* represented = source->representedTree();
  FluxelOutput* out = source->outputs()[0].get();
  Ref<FluxelInput> consumer = out->connectedInputs().front();
  // Only the input is detached. The source node stays in the pass, so its output is still there
  // for the undo.
  consumer->disconnect();
  FluxelNode* copied = nullptr;
  if (represented->rootInput()->isConnected()) {
    FluxelPassPlanner::copyBranchFromInputToInput(represented->rootInput(), consumer.get(), pass);
  } else if (!represented->allNodes().empty() && represented->allNodes().front()->outputCount() > 0) {
    // A pass without root connection: its first node, read at output 0.
    Ref<FluxelInput> feeder = foundation::make<FluxelInput>(kFluxelPortDataType_Color, "join");
    feeder->connectToOutput(represented->allNodes().front()->outputs()[0].get());
    FluxelPassPlanner::copyBranchFromInputToInput(feeder.get(), consumer.get(), pass);
    feeder->disconnect();
  } else {
    foundation::logMessage("*** subtree %s is empty, cannot be joined into %s", represented->description().c_str(),
                           pass->description().c_str());
  }
  // Null here means that nothing was copied, and the undo below just restores the connection.
  copied = consumer->connectedNode();
  if (copied) {
    const int32_t joinedCount = programCount(pass);
    // The whole joined program is measured, and units are reassigned only if it fits. The caller's
    // count changes only on success.
    if (joinedCount <= maxInstructions && pass->reassignTexUnits() < kMaxTextureUnits) {
      *count = joinedCount;
      return copied;
    }
    FluxelPassPlanner::deleteBranchInTree(copied, pass);
  }
  consumer->connectToOutput(out);  // undo
  // The attempt may have renumbered the units, so they are assigned again for the restored graph.
  pass->reassignTexUnits();
  return nullptr;
}
