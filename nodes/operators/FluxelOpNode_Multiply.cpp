/*
 * Describes and builds a two-input multiplying node, and computes its product for constant inputs.
 */
#include "nodes/operators/FluxelOpNode_Multiply.h"

#include <algorithm>

const FluxelNodeClass& FluxelOpNode_Multiply::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Multiply>(
      "FluxelOpNode_Multiply", {.displayName = "Multiply",
                             .category = "Math",
                             .description = "Multiplies two input colors together.",
                             .iconName = "nodeicon_multiply"});
  return k;
}

foundation::Ref<FluxelOpNode_Multiply> FluxelOpNode_Multiply::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Multiply>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}}, {{"color"}});
  node->appendClipParameter();
  node->setOutputsFloat(true);
  return node;
}

double FluxelOpNode_Multiply::foldFunction() const {
  // A lone 0.4 gives 0.4, as if the other factor were 1; without this return the result would
  // depend on what inputValue gives for an unwired port.
  if (connectedInputCount() == 1) return inputValue(connected(0) ? 0 : 1);  // a lone input is copied
  const double a = inputValue(0), b = inputValue(1);
  // The product is formed in double precision: 0.5 and 0.5 give 0.25.
  return a * b;
}
