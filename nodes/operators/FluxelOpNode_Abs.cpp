/*
 * Describes and builds a one-input absolute value node; create() appends Clip and then Opacity,
 * whose positions must match kClip 0 and kOpacity 1, and foldFunction() gives the CPU result for a
 * constant input, so -0.25 folds to 0.25.
 */
#include "nodes/operators/FluxelOpNode_Abs.h"

#include <cmath>

const FluxelNodeClass& FluxelOpNode_Abs::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Abs>(
      "FluxelOpNode_Abs", {.displayName = "Absolute Value",
                           .category = "Math",
                           .description = "Returns the absolute value of the input.",
                           .iconName = "nodeicon_abs"});
  return k;
}

foundation::Ref<FluxelOpNode_Abs> FluxelOpNode_Abs::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Abs>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendClipParameter();
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

double FluxelOpNode_Abs::foldFunction() const { return std::fabs(inputValue(0)); }
