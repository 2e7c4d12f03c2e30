/*
 * Describes and builds a two-input node that yields the lower value, and computes that value for
 * constant inputs.
 */
#include "nodes/operators/FluxelOpNode_Min.h"

#include <algorithm>

const FluxelNodeClass& FluxelOpNode_Min::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Min>(
      "FluxelOpNode_Min", {.displayName = "Darken/Min",
                             .category = "Math",
                             .description = "For each channel, sets the output channel to the lowest of the two inputs.",
                             .iconName = "nodeicon_darken"});
  return k;
}

foundation::Ref<FluxelOpNode_Min> FluxelOpNode_Min::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Min>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}}, {{"color"}});
  node->appendClipParameter();
  node->setOutputsFloat(true);
  return node;
}

double FluxelOpNode_Min::foldFunction() const {
  if (connectedInputCount() == 1) return inputValue(connected(0) ? 0 : 1);  // a lone input is copied
  const double a = inputValue(0), b = inputValue(1);
  // Inputs 0.2 and 0.7 give 0.2 rounded to single precision, about 0.200000003 once widened again.
  // If either value is NaN, std::min returns its first argument, a.
  return double(std::min(float(a), float(b)));  // single precision, as the program compares
}
