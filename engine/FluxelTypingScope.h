// FluxelTypingScope: while one is open on a thread, nodes remember their
// outputsFloat and floatValue answers (FluxelNode::cachedOutputsFloat and
// cachedFloatValue), so typing a long chain or a reconverging lattice costs
// one answer per node instead of a walk upstream on every call (quadratic on
// chains, exponential over the paths of a lattice).
//
// Open one only where the nodes it covers do not change while it lives: one
// program generation or one pass plan covers the nodes of its tree (the
// copies a plan makes and rewires are not covered); an answer asked outside
// any scope, or about a node the open scope does not cover, opens a scope of
// its own for that answer. Once the answers in progress nest deeper than a
// few nodes, the rest of the way upstream is warmed iteratively, feeders
// first, so no answer recurses deeper than that however long the chain
// (small host stacks).
#pragma once

#include <cstdint>

class FluxelNode;
class FluxelTree;

class FluxelTypingScope {
 public:
  // Covers the nodes of `tree`, or every node when `tree` is null. A scope
  // inside one for the same tree shares its answers.
  explicit FluxelTypingScope(const FluxelTree* tree = nullptr);
  ~FluxelTypingScope();
  FluxelTypingScope(const FluxelTypingScope&) = delete;
  FluxelTypingScope& operator=(const FluxelTypingScope&) = delete;

  // The stamp under which `node`'s answers are remembered now; 0 when no
  // open scope covers it.
  static uint64_t stampFor(const FluxelNode* node);
  // Remembers the answers of every node upstream of `start`, feeders first
  // (and its float value too when `alsoValue`; otherwise only for nodes that
  // output a float).
  static void warm(const FluxelNode* start, bool alsoValue = false);

  // Counts the answers in progress on this thread (one per node being typed).
  class Level {
   public:
    Level();
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
  };
  // Whether the answers in progress nest deep enough to warm instead.
  static bool isDeep();

 private:
  uint64_t previousStamp_;
  const FluxelTree* previousTree_;
};
