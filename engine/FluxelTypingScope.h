// FluxelTypingScope: while one is open on a thread, nodes remember their
// outputsFloat and floatValue answers (FluxelNode::cachedOutputsFloat and
// cachedFloatValue), so typing a long chain or a reconverging lattice costs
// one answer per node instead of a walk upstream on every call (quadratic on
// chains, exponential over the paths of a lattice).
//
// Open one only where the graph does not change while it lives: one program
// generation, one pass plan, one typing answer asked from outside. Opening a
// scope from a node warms the answers upstream of it, feeders first, so no
// answer recurses deeper than one node however long the chain (small host
// stacks). A scope opened without a node computes answers as they are asked;
// once the answers in progress nest deeper than a few nodes, the rest of the
// way upstream is warmed the same way. Scopes nest; the outermost one ends the
// remembering.
#pragma once

#include <cstdint>

class FluxelNode;

class FluxelTypingScope {
 public:
  explicit FluxelTypingScope(const FluxelNode* warmFrom = nullptr);
  ~FluxelTypingScope();
  FluxelTypingScope(const FluxelTypingScope&) = delete;
  FluxelTypingScope& operator=(const FluxelTypingScope&) = delete;

  // The stamp of the open scope on this thread; 0 when none is open.
  static uint64_t current();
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
  bool outermost_ = false;
};
