/*
 * Decides when a gamma node can pass its input through and whether its output is scalar or colour,
 * counting a gamma input only when it is wired.
 */
#include "nodes/operators/FluxelVideoTransferNode.h"

#include "nodes/operators/FluxelToneProgramText.h"

bool FluxelVideoTransferNode::gammaWired() const {
  if (!gammaConnected()) return false;
  FluxelNode* driver = param(gammaIndex_)->input()->connectedNode();
  // A connected gamma without a driver node counts as wired, since only a ConstantNumber node
  // supplies a plain value.
  return !driver || driver->nodeType() != kFluxelNodeType_ConstantNumber;
}

std::string FluxelVideoTransferNode::alphaCopy() {
  const std::string out = outVar(), in = inVar(0);
  return out == in ? std::string() : tonetext::fill("MOV %@.a, %@.a; \n", {out, in});
}

FluxelTestedOperatorNode::NoopDecision FluxelVideoTransferNode::decideNoop() {
  if (connected(0) && !gammaWired() && gammaValue() == 1.0 && colourInput() && !setsAlpha()) return noop(port(0));
  return connected(0) ? notNoop() : noop();
}

void FluxelVideoTransferNode::applyTyping() {
  // Colour wins over scalar: a scalar input with a colour gamma gives colour, and so does having
  // nothing connected.
  bool any = false, allScalar = true;
  auto consider = [&](const FluxelInput* in) {
    if (!in || !in->isConnected()) return;
    any = true;
    allScalar = allScalar && in->connectionIsScalar();
  };
  consider(inputs()[0].get());
  if (gammaWired()) consider(param(gammaIndex_)->input());
  setTypeTo(any && allScalar ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
}
