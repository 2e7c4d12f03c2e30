/*
 * Sets up a two-input difference node and computes its constant result. The program text, typing
 * and no-op rule come from the base helpers chosen in the header, and foldFunction has to agree
 * with them on a lone input.
 */
#include "nodes/operators/FluxelOpNode_Subtract.h"

#include <algorithm>

const FluxelNodeClass& FluxelOpNode_Subtract::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Subtract>(
      "FluxelOpNode_Subtract", {.displayName = "Subtract",
                             .category = "Math",
                             .description = "Subtracts input2 from input1 (ie, result = input1 - input2).",
                             .iconName = "nodeicon_subtract"});
  return k;
}

foundation::Ref<FluxelOpNode_Subtract> FluxelOpNode_Subtract::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Subtract>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}}, {{"color"}});
  node->appendClipParameter();
  node->setOutputsFloat(true);
  return node;
}

double FluxelOpNode_Subtract::foldFunction() const {
  // A lone second input is not negated: 0.3 on input 2 gives 0.3, not -0.3. With both connected,
  // 0.2 and 0.5 give -0.3.
  if (connectedInputCount() == 1) return inputValue(connected(0) ? 0 : 1);  // a lone input is copied
  const double a = inputValue(0), b = inputValue(1);
  return a - b;
}
