/*
 * Reduces a colour to one scalar with a single dot product, whose weights come from the
 * "Conversion function" popup. The output port is declared scalar when the node is created, and
 * the clip setting adds saturation to the instruction.
 */
#include "nodes/operators/FluxelOpNode_Luminance.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Luminance::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Luminance>(
      "FluxelOpNode_Luminance", {.displayName = "Luminance",
                                 .category = "Channels",
                                 .description = "Extracts luminance of the input color.",
                                 .iconName = "nodeicon_luminance",
                                 .parameterNames = std::vector<std::string>{"Clip to 0-1", "Conversion function"}});
  return k;
}

foundation::Ref<FluxelOpNode_Luminance> FluxelOpNode_Luminance::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Luminance>(name, kFluxelNodeType_Operator, {{"input"}},
                                            {{"luminance", kFluxelPortDataType_Scalar}});
  // Clip goes in first and the popup second, matching kClip and kFunction.
  node->appendClipParameter();
  node->appendPopupParameter("Conversion function", {"Rec. 709 (HD)", "Rec. 601 (SD)"}, 0);
  return node;
}

std::string FluxelOpNode_Luminance::emitColourProgram(const std::string& out, const std::string& in) {
  // The order of the popup items decides the weights, so reordering them changes existing
  // documents. Pure red gives 0.2126 for item 0 and 0.299 otherwise; DP3 ignores the fourth
  // weight.
  const char* weights = popupIndex(kFunction) == 0 ? "{0.2126, 0.7152, 0.0722, 0.0}" : "{0.299, 0.587, 0.114, 0.0}";
  return Template::fill("DP3%@ %@, %@, %@; \n", {sat(), out, in, weights});
}
