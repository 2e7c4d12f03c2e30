/*
 * Plans passes by a loop inside a recursion. createSubtreeFromInput fills one pass, copying nodes
 * while it moves upstream, and sortInputs tells it at each node which inputs are constant and
 * which compute. At a seam closeSeam asks createBranchSubtreesFromNode for the branch passes,
 * which calls createSubtreeFromInput again for each new one. The planning map travels through the
 * whole recursion, so a node reached from two seams can be answered with the pass already made.
 * multipassTreeFromTree starts this, records the sharing counts and then hands the plan to the
 * refit.
 */
#include "engine/FluxelPassPlanner.h"

#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelInstructionCounter.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelPassPlanningMap.h"
#include "engine/FluxelPassRefit.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelTree.h"
#include "engine/FluxelTypingScope.h"
#include "platform/foundation/AssertionFailure.h"

using foundation::Ref;

namespace {

// Connects the tree's root input to its live output for a scope and puts the
// old connection back at its end, also when an assertion leaves the scope.
class LiveOutputScope {
 public:
  // Without a live output the scope stays inactive and the destructor changes nothing. previous_
  // holds a reference, so the old output outlives its disconnection.
  explicit LiveOutputScope(FluxelTree* tree) : root_(tree->rootInput()) {
    if (!tree->liveOutput()) return;
    active_ = true;
    previous_ = root_->connectedOutput();
    root_->connectToOutput(tree->liveOutput());
  }
  ~LiveOutputScope() {
    if (!active_) return;
    // An active scope with no previous output means the root was unconnected before, so it is
    // disconnected again.
    if (previous_) root_->connectToOutput(previous_.get());
    else root_->disconnect();
  }
  LiveOutputScope(const LiveOutputScope&) = delete;
  LiveOutputScope& operator=(const LiveOutputScope&) = delete;

 private:
  FluxelInput* root_;
  Ref<FluxelOutput> previous_;
  bool active_ = false;
};

// The second cast is unchecked: the node must be a texture source, which both callers test with
// isTextureSource first.
Ref<FluxelNode> shallowCopyOf(FluxelNode* node) {
  if (auto* pass = dynamic_cast<FluxelMultipassSourceNode*>(node)) return pass->shallowCopy();
  return static_cast<FluxelTextureSourceNode*>(node)->shallowCopy();
}

}  // namespace

// The state of one pass's upstream walk.
struct FluxelPassPlanner::Walk {
  FluxelPassPlanningMap* map = nullptr;
  Ref<FluxelMultipassTree> pass;
  std::vector<FluxelInput*> targets;  // inputs of the pass that the next copy feeds
  std::vector<int64_t> indexes;       // ... from these outputs
  Ref<FluxelNode> copy;               // the current node's copy
  InputSet handled;                   // inputs whose branch was copied whole
  std::vector<FluxelInput*> counted;  // inputs whose branch computes something
};

// Any error from the refit discards the whole plan, so a caller gets either a pass or a nonzero
// code, never both. No pass with code 0 means that no plan was needed or there was nothing to
// plan.
Ref<FluxelMultipassTree> FluxelPassPlanner::multipassTreeFromTree(FluxelTree* tree, int32_t maxInstructions,
                                                                  int32_t* error) {
  int32_t err = 0;
  Ref<FluxelMultipassTree> top;
  if (tree) {
    // The live output must be connected before the typing scope and the root test, as both should
    // see the tree that is drawn. Destruction runs in reverse, so the typing scope ends before the
    // old connection returns.
    LiveOutputScope live(tree);
    FluxelTypingScope typing(tree);  // the tree's own nodes hold still while it is planned
    FluxelInput* root = tree->rootInput();
    // The buffered test comes first and spares building the program text. The limit is inclusive:
    // with 2000, a program of 2000 instructions needs no plan and one of 2001 does.
    if (root->isConnected() &&
        (tree->needsBufferedRendering() ||
         FluxelInstructionCounter::countInstructionsInProgram(tree->arbFragProgRepresentation()) > maxInstructions)) {
      Ref<FluxelPassPlanningMap> map = foundation::make<FluxelPassPlanningMap>();
      top = createSubtreeFromInput(root, map.get());
      // Only passes with at least two consumers are listed here; a pass used once gets no count.
      for (auto& [pass, count] : map->multiUse())
        pass->setCreationInfoDict(foundation::Dictionary{{FluxelMultipassTree_SubtreeRefCountKey, count}});
      if (top) {
        FluxelPassRefit::refit(top.get(), maxInstructions, true, map.get(), &err);
        map->forgetPass(top.get());  // the map goes into the top pass: no cycle
        // Storing the map in the top pass keeps the map, and the passes it holds, alive with the
        // plan.
        top->setCreationInfoDict(
            foundation::Dictionary{{FluxelMultipassTree_PlanningMapKey, Ref<foundation::Object>(map.get())}});
        top->setOutputChannelMaskValue(tree->outputChannelMaskValue());
      }
    }
  }
  if (error) *error = err;
  return err ? nullptr : top;
}

Ref<FluxelMultipassTree> FluxelPassPlanner::createSubtreeFromInput(FluxelInput* input, FluxelPassPlanningMap* map) {
  if (!input || !input->isConnected()) return nullptr;
  const FluxelOutput* out = input->connectedOutput();
  FluxelNode* node = out->ownerNode();
  // Checks that the owner really lists this output at its index, because the copy's output is
  // later found by that index alone.
  FOUNDATION_ASSERT(node && out->index() >= 0 && out->index() < node->outputCount() &&
                        node->outputs()[size_t(out->index())].get() == out,
                    "couldn't find connected output");
  Walk walk;
  walk.map = map;
  walk.pass = FluxelMultipassTree::create();
  walk.pass->setRepresentedOutputIndex(out->index());
  // The first copy feeds the pass's root input; afterwards the targets are inputs of the previous
  // copy.
  walk.targets = {walk.pass->rootInput()};
  walk.indexes = {out->index()};
  for (;;) {
    walk.copy = node->copy();
    walk.pass->adoptNode(walk.copy.get());  // the copy answers to its node's tag
    FOUNDATION_ASSERT(walk.targets.size() == walk.indexes.size(), "inputs and indexes count mismatch");
    // An index the copy does not have leaves that target unconnected.
    for (size_t i = 0; i < walk.targets.size(); ++i)
      if (walk.indexes[i] >= 0 && walk.indexes[i] < walk.copy->outputCount())
        walk.targets[i]->connectToOutput(walk.copy->outputs()[size_t(walk.indexes[i])].get());
    // Needs walk.copy in place, since constant branches are attached to the copy's inputs at once.
    sortInputs(walk, node);
    if (node->needsBufferedRendering()) {
      closeSeam(walk, node);
      return walk.pass;
    }
    // Nothing upstream computes, and the constant branches are already copied, so the pass is
    // complete.
    if (walk.counted.empty()) return walk.pass;
    FluxelNode* next = walk.counted.front()->connectedNode();
    // Every connected input counts here, constant ones too. Two computing inputs from one node let
    // the walk go on, but with a Number on a third input oneFeeder is false and the node becomes a
    // seam. With a single computing input the result is not used.
    bool oneFeeder = true;
    for (FluxelInput* in : node->inputsIncludingParameters())
      if (in->isConnected() && in->connectedNode() != next) oneFeeder = false;
    if (next->needsBufferedRendering() || (walk.counted.size() > 1 && !oneFeeder)) {
      closeSeam(walk, node);
      return walk.pass;
    }
    walk.targets.clear();
    walk.indexes.clear();
    // All followed inputs lead to the same next node, so one copy feeds them all: inputs reading
    // outputs 0 and 2 give two targets with indexes {0, 2}.
    for (FluxelInput* in : walk.counted) {
      walk.targets.push_back(counterpartInput(node, walk.copy.get(), in));
      walk.indexes.push_back(in->connectedOutput()->index());
    }
    node = next;
  }
}

// Connected inputs end up in exactly one of the two lists: copied now and marked handled, or
// counted for the caller to follow or cut. Unconnected inputs are in neither.
void FluxelPassPlanner::sortInputs(Walk& walk, FluxelNode* node) {
  walk.handled.clear();
  walk.counted.clear();
  const bool buffered = node->needsBufferedRendering();
  const std::vector<FluxelInput*> inputs = node->inputsIncludingParameters();
  for (size_t i = 0; i < inputs.size(); ++i) {
    FluxelInput* in = inputs[i];
    if (!in->isConnected()) continue;
    const bool generates = branchGeneratesFragProgInstructions(in->connectedNode());
    bool copyWhole;
    // Indexes from inputCount() on are parameter inputs, which relies on plain inputs being listed
    // first.
    if (buffered)  // only constant closures on parameters stay with a buffered node
      copyWhole = int64_t(i) >= node->inputCount() && !generates && FluxelTree::branchCanBeRepresentedAsClosure(in);
    else
      copyWhole = !generates;
    if (copyWhole) {
      copyBranchFromInputToInput(in, counterpartInput(node, walk.copy.get(), in), walk.pass.get());
      walk.handled.insert(in);
    } else {
      walk.counted.push_back(in);
    }
  }
}

// Works by position: branches has one entry per input of the node, and the copy's inputs are
// expected in the same order. Null entries are inputs that are unconnected or already copied.
void FluxelPassPlanner::closeSeam(Walk& walk, FluxelNode* node) {
  const PassList branches = createBranchSubtreesFromNode(node, walk.handled, walk.map);
  const std::vector<FluxelInput*> copyInputs = walk.copy->inputsIncludingParameters();
  for (size_t i = 0; i < branches.size() && i < copyInputs.size(); ++i) {
    FluxelMultipassTree* branch = branches[i].get();
    if (!branch) continue;
    FluxelNode* branchRoot = branch->rootNode();
    Ref<FluxelNode> source;
    if (isTextureSource(branchRoot)) source = shallowCopyOf(branchRoot);  // the image is read directly
    else source = FluxelMultipassSourceNode::create("subtree source node", walk.pass.get(), branch);
    walk.pass->addNode(source.get());
    copyInputs[i]->connectToOutput(source->outputs()[0].get());
  }
}

// Adds a null entry for each skipped input instead of leaving it out, so that closeSeam can match
// passes to inputs by index.
FluxelPassPlanner::PassList FluxelPassPlanner::createBranchSubtreesFromNode(FluxelNode* node, const InputSet& excluded,
                                                                           FluxelPassPlanningMap* map) {
  PassList passes;
  if (!node) return passes;
  for (FluxelInput* in : node->inputsIncludingParameters()) {
    if (!in->isConnected() || excluded.count(in)) {
      passes.emplace_back();
      continue;
    }
    FluxelNode* upstream = in->connectedNode();
    // The map is keyed by node alone, so only output 0 may be shared; a pass for output 1 would
    // otherwise be served to a reader of output 0.
    const bool readsOutput0 = in->connectedOutput()->index() == 0;
    if (readsOutput0 && map)
      if (FluxelMultipassTree* shared = map->passForNode(upstream)) {
        map->countReuse(shared);
        passes.emplace_back(shared);
        continue;
      }
    Ref<FluxelMultipassTree> pass = createSubtreeFromInput(in, map);
    if (pass && readsOutput0 && map) map->setPassForNode(pass.get(), upstream);
    passes.push_back(std::move(pass));
  }
  return passes;
}

FluxelPassPlanner::PassList FluxelPassPlanner::createBranchSubtreesFromNode(FluxelNode* node) {
  return createBranchSubtreesFromNode(node, {}, nullptr);
}

// Recurses without remembering visited nodes, so a node that feeds two inputs of the branch is
// copied once for each path. An unconnected input ends the recursion.
void FluxelPassPlanner::copyBranchFromInputToInput(FluxelInput* source, FluxelInput* target,
                                                    FluxelMultipassTree* pass) {
  FluxelNode* node = source ? source->connectedNode() : nullptr;
  if (!node || !target || !pass) return;
  Ref<FluxelNode> copy = isTextureSource(node) ? shallowCopyOf(node) : node->copy();
  pass->adoptNode(copy.get());
  const int64_t index = source->connectedOutput()->index();
  if (index >= 0 && index < copy->outputCount()) target->connectToOutput(copy->outputs()[size_t(index)].get());
  const std::vector<FluxelInput*> inputs = node->inputsIncludingParameters();
  const std::vector<FluxelInput*> copyInputs = copy->inputsIncludingParameters();
  for (size_t i = 0; i < inputs.size() && i < copyInputs.size(); ++i)
    copyBranchFromInputToInput(inputs[i], copyInputs[i], pass);
}

void FluxelPassPlanner::deleteBranchInTree(FluxelNode* node, FluxelMultipassTree* pass) {
  if (!node || !pass) return;
  // The references keep the node and its feeders valid while deletions release them from the pass.
  // Feeders are collected first, and go before the node, because deleting may change the
  // connections they are found by.
  Ref<FluxelNode> keepAlive(node);
  std::vector<Ref<FluxelNode>> feeders;
  for (FluxelNode* feeder : FluxelGraphWalk::feeders(node)) feeders.emplace_back(feeder);
  // A feeder reached by two paths is gone after the first, and this test then skips it.
  for (auto& feeder : feeders)
    if (pass->containsNode(feeder.get())) deleteBranchInTree(feeder.get(), pass);
  pass->deleteNode(node);
}

// A node with cached float output counts as constant whatever lies upstream of it, so the search
// stops there, at the start node and further up alike.
bool FluxelPassPlanner::branchGeneratesFragProgInstructions(FluxelNode* node) {
  if (!node || node->cachedOutputsFloat()) return false;
  if (node->generatesFragProgInstructions()) return true;
  // Iterative, each node once: reconverging branches stay linear.
  std::vector<FluxelNode*> pending = FluxelGraphWalk::feeders(node);
  std::unordered_set<const FluxelNode*> seen{node};
  while (!pending.empty()) {
    FluxelNode* n = pending.back();
    pending.pop_back();
    if (!n || !seen.insert(n).second || n->cachedOutputsFloat()) continue;
    if (n->generatesFragProgInstructions()) return true;
    for (FluxelNode* feeder : FluxelGraphWalk::feeders(n)) pending.push_back(feeder);
  }
  return false;
}

bool FluxelPassPlanner::isTextureSource(const FluxelNode* node) {
  return dynamic_cast<const FluxelTextureSourceNode*>(node) != nullptr;
}

// Finds the input by position, first among the plain inputs, then by the index of the parameter
// that owns it. The copy must therefore have the same layout as the original.
FluxelInput* FluxelPassPlanner::counterpartInput(FluxelNode* original, FluxelNode* copy, const FluxelInput* input) {
  for (int64_t i = 0; i < original->inputCount(); ++i)
    if (original->inputs()[size_t(i)].get() == input) {
      FOUNDATION_ASSERT(i < copy->inputCount(), "copied node has no input where expected (%s)",
                        copy->description().c_str());
      return copy->inputs()[size_t(i)].get();
    }
  const int32_t param = original->indexOfParameterWithInput(input);
  FOUNDATION_ASSERT(param >= 0, "couldn't find param that owns given input");
  FluxelParameter* copyParam = copy->parameterAtIndex(param);
  FOUNDATION_ASSERT(copyParam && copyParam->input(), "newly created param has no input");
  return copyParam->input();
}
