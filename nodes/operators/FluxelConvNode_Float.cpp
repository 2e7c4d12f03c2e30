/*
 * Acts as a literal or as a pass-through, depending on whether the value input is connected. The
 * connection callback switches node type and bypass state, and taking an owner or unarchiving runs
 * the same callback so that the state matches the connection. Output naming and typing check the
 * connection directly.
 */
#include "nodes/operators/FluxelConvNode_Float.h"

#include <cmath>
#include <limits>

#include "platform/foundation/Format.h"

const FluxelNodeClass& FluxelConvNode_Float::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelConvNode_Float>(
      "FluxelConvNode_Float", {.displayName = "Number",
                               .category = "Inputs",
                               .description = "Exports a scalar number.",
                               .iconName = "nodeicon_number",
                               .parameterNames = std::vector<std::string>{"Value"}});
  return k;
}

foundation::Ref<FluxelConvNode_Float> FluxelConvNode_Float::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelConvNode_Float>(name, kFluxelNodeType_ConstantNumber, {},
                                          {{"value", kFluxelPortDataType_Scalar}});
  node->appendFloatParameter("Value", -10.0, 10.0, 0.0);
  node->setOutputsFloat(true);
  return node;
}

void FluxelConvNode_Float::connectionDidChangeForInput(FluxelInput* input) {
  // Other inputs, and the null that valueInput gives before the parameter exists, are ignored.
  if (!input || input != valueInput()) return;
  if (input->isConnected()) {
    setNodeType(kFluxelNodeType_Operator);
    setIsNoOp(true);
    setBypassed(true);
  } else {
    setNodeType(kFluxelNodeType_ConstantNumber);
    setBypassed(false);
    nodeConnectionsWereModified();
  }
}

void FluxelConvNode_Float::setOwner(FluxelTree* tree) {
  FluxelOperatorNode::setOwner(tree);
  connectionDidChangeForInput(valueInput());
}

void FluxelConvNode_Float::initWithCoder(foundation::KeyedUnarchiver& coder) {
  // The base class must restore the parameters first, because the connection is read from them.
  FluxelOperatorNode::initWithCoder(coder);
  connectionDidChangeForInput(valueInput());
}

std::optional<std::string> FluxelConvNode_Float::fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t, bool*) {
  FluxelInput* in = valueInput();
  // The driver's variable name is handed on as it is, including the case where the input has none.
  if (in && in->isConnected()) return in->fragProgVariableName();
  return foundation::format("%f", double(floatValue()));
}

bool FluxelConvNode_Float::outputsFloat() const {
  FluxelInput* in = valueInput();
  if (!in || !in->isConnected()) return true;
  return FluxelOperatorNode::outputsFloat();
}

std::string FluxelConvNode_Float::nameForValue(float value) {
  // Whole values get one decimal, so 3 reads "3.0"; infinities and NaN fall through to "%f". The
  // upper bound is the negated minimum, exactly 2147483648, and is exclusive: the largest int
  // would round up to that value as a float and let an overflowing cast through.
  if (std::isfinite(value) && value == std::floor(value)) {
    // A whole value beyond the integers keeps the same form ("3.0", "1e10" as "10000000000.0").
    if (value >= float(std::numeric_limits<int>::min()) && value < -float(std::numeric_limits<int>::min()))
      return foundation::format("%i.0", int(value));
    return foundation::format("%.1f", double(value));
  }
  return foundation::format("%f", double(value));
}

void FluxelConvNode_Float::valueChangedForParameter(FluxelParameter* p) {
  FluxelOperatorNode::valueChangedForParameter(p);
  setName(nameForValue(floatValue()));
}
