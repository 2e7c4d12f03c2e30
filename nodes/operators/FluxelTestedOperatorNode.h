// FluxelTestedOperatorNode: an operator node with a no-op test of its own.
//
// The engine probes FluxelNoopTest: the base `nodeConnectionsWereModified`
// runs the test after every edit, and variable naming runs it to name the
// output after the input passed through. The frame runs one order for every
// class: set the node type (by "Clip to 0-1"), decide and store the no-op
// state by the class's rule, then set the connection type by its typing rule.
// Classes whose no-op state is the base's (input 0 unconnected) derive from
// FluxelOperatorNode directly.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelTestedOperatorNode : public FluxelOperatorNode, public FluxelNoopTest {
 public:
  using FluxelOperatorNode::FluxelOperatorNode;

  struct NoopDecision {
    bool noop = false;
    FluxelInput* passthru = nullptr;  // the input passed through, or none
  };

  bool isNoopWithPassthruInputPtr(FluxelInput** passthru) final {
    updateClipNodeType();
    const NoopDecision d = decideNoop();
    setIsNoOp(d.noop);
    if (d.noop && d.passthru && passthru) *passthru = d.passthru;
    applyTyping();
    return isNoOp();
  }

 protected:
  virtual NoopDecision decideNoop() = 0;
  virtual void applyTyping() {}

  FluxelInput* port(int i) const { return i < inputCount() ? inputs()[size_t(i)].get() : nullptr; }
  static NoopDecision noop(FluxelInput* passthru = nullptr) { return {true, passthru}; }
  static NoopDecision notNoop() { return {false, nullptr}; }

  // Single-input rule (one input and "Effect opacity").
  NoopDecision singleInputRule() const {
    if (!connected(0)) return noop(port(0));
    if (opacityPerPixel()) return notNoop();
    if (opacitySettledAtZero()) return noop(port(0));
    return notNoop();
  }
  // Two-input rule (inputs 0 and 1, no opacity).
  NoopDecision twoInputRule() const {
    const bool a = connected(0), b = connected(1);
    if (clipEnabled()) return (a || b) ? notNoop() : noop();
    if (a && b) return notNoop();
    if (a) return noop(port(0));
    if (b) return noop(port(1));
    return noop();
  }
};
