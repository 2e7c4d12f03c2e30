/*
 * Follows the effect graph from a node to the nodes feeding its inputs and parameter inputs, to
 * list them, find cycles and set sort levels. All of it numbers edges through edgeCount and
 * feederAt. The deeper walks keep their own stack or queue, so a long chain cannot exhaust the
 * call stack, and a set or map of met nodes ends them on a cyclic graph. Links must hold still
 * during a walk, because edges are looked up by position at each step.
 */
#include "engine/FluxelGraphWalk.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelParameter.h"

namespace {

size_t edgeCount(const FluxelNode* node) { return node->inputs().size() + node->parameters().size(); }

// The node connected at edge `i` (inputs first, then parameter inputs), or none.
FluxelNode* feederAt(const FluxelNode* node, size_t i) {
  // With two inputs and three parameters, edges 0 and 1 are the inputs and 2 to 4 the parameters,
  // so edge 3 reads parameter 1. An unconnected edge keeps its number and gives null, which
  // callers skip.
  const auto& inputs = node->inputs();
  if (i < inputs.size()) return inputs[i]->connectedNode();
  const FluxelInput* in = node->parameters()[i - inputs.size()]->input();
  return in ? in->connectedNode() : nullptr;
}

// A node being walked and the number of its next edge, so the walk resumes there once the feeder
// above it is popped.
struct Frame {
  FluxelNode* node;
  size_t next;
};

// Post-order of the nodes upstream of `start` (each after its feeders);
// edges back into the current path are ignored.
std::vector<FluxelNode*> postOrder(FluxelNode* start) {
  std::vector<FluxelNode*> order;
  std::unordered_map<const FluxelNode*, bool> state;  // false: on the path, true: finished
  std::vector<Frame> stack{{start, 0}};
  state[start] = false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < edgeCount(top.node)) {
      // The edge number advances before push_back, which may move the stack's storage and leave
      // the reference top dangling.
      FluxelNode* feeder = feederAt(top.node, top.next++);
      if (feeder && state.emplace(feeder, false).second) stack.push_back({feeder, 0});
      continue;
    }
    state[top.node] = true;
    order.push_back(top.node);
    stack.pop_back();
  }
  return order;
}

}  // namespace

// The start comes last in the result; a null start gives an empty list.
std::vector<FluxelNode*> FluxelGraphWalk::upstreamPostOrder(FluxelNode* start) {
  return start ? postOrder(start) : std::vector<FluxelNode*>();
}

void FluxelGraphWalk::forEachFeeder(const FluxelNode* node, const std::function<void(FluxelNode*)>& fn) {
  for (size_t i = 0, n = edgeCount(node); i < n; ++i)
    if (FluxelNode* feeder = feederAt(node, i)) fn(feeder);
}

std::vector<FluxelNode*> FluxelGraphWalk::feeders(const FluxelNode* node) {
  std::vector<FluxelNode*> out;
  forEachFeeder(node, [&](FluxelNode* f) { out.push_back(f); });
  return out;
}

// Visits once per edge but expands each node once. If A is fed by B and C, and both by D, the
// visits are A, B, D, C, D, so a caller that wants each node once must filter.
void FluxelGraphWalk::walkUpstream(FluxelNode* start, const std::function<void(FluxelNode*)>& visit) {
  if (!start) return;
  std::unordered_set<const FluxelNode*> expanded{start};
  std::vector<Frame> stack{{start, 0}};
  visit(start);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= edgeCount(top.node)) {
      stack.pop_back();
      continue;
    }
    FluxelNode* feeder = feederAt(top.node, top.next++);
    if (!feeder) continue;
    visit(feeder);
    if (expanded.insert(feeder).second) stack.push_back({feeder, 0});
  }
}

std::vector<FluxelNode*> FluxelGraphWalk::reachedNodes(const FluxelInput* input) {
  std::vector<FluxelNode*> out;
  if (input) walkUpstream(input->connectedNode(), [&](FluxelNode* n) { out.push_back(n); });
  return out;
}

// Only reachability counts here, not order, so a plain last-in, first-out list does. A null on
// either side answers false.
bool FluxelGraphWalk::isUpstreamOrSame(const FluxelNode* from, const FluxelNode* target) {
  if (!from || !target) return false;
  if (from == target) return true;
  std::unordered_set<const FluxelNode*> seen{from};
  std::vector<const FluxelNode*> pending{from};
  while (!pending.empty()) {
    const FluxelNode* node = pending.back();
    pending.pop_back();
    for (size_t i = 0, n = edgeCount(node); i < n; ++i) {
      const FluxelNode* feeder = feederAt(node, i);
      if (!feeder) continue;
      if (feeder == target) return true;
      if (seen.insert(feeder).second) pending.push_back(feeder);
    }
  }
  return false;
}

// Linking producer into consumer closes a loop exactly when consumer already lies upstream of
// producer. If A feeds B and B feeds C, then consumer A with producer C meets B first and then A,
// and answers true. Both pointers must be non-null.
bool FluxelGraphWalk::wouldCloseCycle(const FluxelNode* consumer, const FluxelNode* producer) {
  if (consumer == producer) return true;
  // Search upstream from the producer and downstream from the consumer in
  // lockstep; whichever side runs out first settles the answer, so editing at
  // either end of a long chain stays cheap.
  std::unordered_set<const FluxelNode*> upSeen{producer}, downSeen{consumer};
  std::deque<const FluxelNode*> up{producer}, down{consumer};
  while (!up.empty() && !down.empty()) {
    const FluxelNode* u = up.front();
    up.pop_front();
    for (size_t i = 0, n = edgeCount(u); i < n; ++i) {
      const FluxelNode* f = feederAt(u, i);
      if (f == consumer) return true;
      if (f && upSeen.insert(f).second) up.push_back(f);
    }
    const FluxelNode* d = down.front();
    down.pop_front();
    for (const auto& out : d->outputs()) {
      for (const auto& in : out->connectedInputs()) {
        const FluxelNode* c = in->consumerNode();
        if (c == producer) return true;
        if (c && downSeen.insert(c).second) down.push_back(c);
      }
    }
  }
  // One side was searched to its end without meeting the other node, so no path joins them.
  return false;
}

bool FluxelGraphWalk::containsCycle(const std::vector<FluxelNode*>& nodes) {
  std::unordered_map<const FluxelNode*, bool> state;  // false: on the path, true: finished
  for (FluxelNode* start : nodes) {
    // The map is shared by all starts, so a node finished under an earlier start is not walked
    // again.
    if (!start || !state.emplace(start, false).second) continue;
    std::vector<Frame> stack{{start, 0}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next >= edgeCount(top.node)) {
        state[top.node] = true;
        stack.pop_back();
        continue;
      }
      FluxelNode* feeder = feederAt(top.node, top.next++);
      if (!feeder) continue;
      // Meeting a finished node only means a shared feeder. An unfinished one is still on the
      // stack, so the edge closes a loop; a node feeding itself is caught this way too.
      auto [it, fresh] = state.emplace(feeder, false);
      if (fresh) stack.push_back({feeder, 0});
      else if (!it->second) return true;  // back on the current path
    }
  }
  return false;
}

// Lifts each feeder to at least one level above the nodes it feeds, never lowering any and leaving
// the start's own level alone. Say S at level 0 is fed by A and B, and A by B, with A and B also
// at 0: S raises both to 1, then A raises B to 2. As a node comes after its consumers, its level
// is final when its turn comes and one pass is enough.
void FluxelGraphWalk::raiseSortLevelsUpstream(FluxelNode* start) {
  if (!start) return;
  std::vector<FluxelNode*> order = postOrder(start);
  std::reverse(order.begin(), order.end());  // every node before its feeders
  std::unordered_map<const FluxelNode*, size_t> position;
  position.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  for (size_t i = 0; i < order.size(); ++i) {
    FluxelNode* node = order[i];
    const int32_t wanted = node->sortLevel() + 1;
    for (size_t e = 0, n = edgeCount(node); e < n; ++e) {
      FluxelNode* feeder = feederAt(node, e);
      // Following a back edge would raise a node whose feeders were already handled, and a loop
      // has no levels that satisfy every edge.
      if (!feeder || position[feeder] <= i) continue;  // no feeder, or an edge back into a cycle
      if (feeder->sortLevel() < wanted) feeder->storeSortLevel(wanted);
    }
  }
}
