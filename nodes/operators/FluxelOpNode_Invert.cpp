/*
 * Describes the Invert node and builds it with one input, a clip switch and an effect opacity; the
 * arithmetic is inline in the header.
 */
#include "nodes/operators/FluxelOpNode_Invert.h"

const FluxelNodeClass& FluxelOpNode_Invert::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Invert>(
      "FluxelOpNode_Invert", {.displayName = "Invert",
                              .category = "Image",
                              .description = "Inverts the data between 0 and 1 (output = 1.0 - input).",
                              .iconName = "nodeicon_invert"});
  return k;
}

foundation::Ref<FluxelOpNode_Invert> FluxelOpNode_Invert::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Invert>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  // Clip goes first and opacity second, as kClip and kOpacity index them.
  node->appendClipParameter();
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}
