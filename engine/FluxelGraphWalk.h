// FluxelGraphWalk: the upstream walks of the effect graph, in one place.
//
// A node's feeders are the nodes connected to its inputs (in port order),
// then those connected to its parameters' inputs (in parameter order). Every
// walk here is iterative (no recursion depth limit on long chains), visits
// each node's feeders once (linear on reconverging graphs) and stops at a
// node it is already inside, so a cyclic graph read from outside cannot hang.
//
//   root <- J <- B <- D        walk from J:  J, B, D, C, D
//             <- C <-/         (a node is listed once per connection that
//                               reaches it; its own feeders are walked once)
//
// Callers: FluxelNode (sort levels, upstream test), FluxelInput (cycle
// refusal), FluxelTree (searches), program generation (reached nodes).
#pragma once

#include <functional>
#include <vector>

class FluxelInput;
class FluxelNode;

class FluxelGraphWalk {
 public:
  // Calls `fn` for each feeder of `node`, in order (duplicates included).
  static void forEachFeeder(const FluxelNode* node, const std::function<void(FluxelNode*)>& fn);
  static std::vector<FluxelNode*> feeders(const FluxelNode* node);

  // Depth-first from `start`: each node before its feeders. `visit` is called
  // on every arrival; a node's feeders are walked on its first arrival only.
  static void walkUpstream(FluxelNode* start, const std::function<void(FluxelNode*)>& visit);
  // The arrivals of walkUpstream from the node feeding `input`; empty when it
  // is unconnected.
  static std::vector<FluxelNode*> reachedNodes(const FluxelInput* input);
  // Every node upstream of `start` and `start` itself, each once, after all
  // of its feeders (edges back into the current path are ignored).
  static std::vector<FluxelNode*> upstreamPostOrder(FluxelNode* start);

  // Whether `target` is `from` or lies upstream of it.
  static bool isUpstreamOrSame(const FluxelNode* from, const FluxelNode* target);
  // Whether feeding `consumer` from an output of `producer` would close a cycle.
  static bool wouldCloseCycle(const FluxelNode* consumer, const FluxelNode* producer);

  // Whether some node of `nodes` lies upstream of itself.
  static bool containsCycle(const std::vector<FluxelNode*>& nodes);

  // Raises the sort levels upstream of `start` (whose level is set): every
  // feeder ends at least one above each reached node it feeds. On a tree this
  // is the distance from `start` plus its level; on reconverging paths the
  // longest such distance.
  static void raiseSortLevelsUpstream(FluxelNode* start);
};
