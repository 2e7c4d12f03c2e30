/*
 * Emits three dot products with fixed weights, then an offset that moves the two colour-difference
 * channels up by 0.5. The popup chooses between two sets of weights while the text is being built,
 * so the program itself has no switch. create() and parameterUpgrades() both describe that popup
 * and share functionItems(), which keeps its items the same in new and upgraded nodes.
 */
#include "nodes/operators/FluxelOpNode_RGBtoYUV.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_RGBtoYUV::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_RGBtoYUV>(
      "FluxelOpNode_RGBtoYUV", {.displayName = "RGB to YUV",
                                .category = "Colorspace",
                                .description = "Converts an RGB color to YUV.",
                                .iconName = "nodeicon_toyuv",
                                .packageID = "com.cascor.operators.rgbtoyuv",
                                .parameterNames = std::vector<std::string>{"Clip to 0-1", "Conversion function"}});
  return k;
}

std::vector<std::string> FluxelOpNode_RGBtoYUV::functionItems() {
  return {"Rec. 709 (use with HD footage)", "Rec. 601 (use with SD footage)"};
}

foundation::Ref<FluxelOpNode_RGBtoYUV> FluxelOpNode_RGBtoYUV::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_RGBtoYUV>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendClipParameter();
  node->appendPopupParameter("Conversion function", functionItems(), 0);
  return node;
}

std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelOpNode_RGBtoYUV::parameterUpgrades() const {
  // The name and the default index 0 repeat those in create() and have to stay in step with them.
  auto make = [](FluxelNode* owner) { return FluxelParameter::makePopup("Conversion function", owner, functionItems(), 0); };
  // A list without even "Clip to 0-1" is completed from the class's own list.
  return {{1, -1, make}};
}

std::string FluxelOpNode_RGBtoYUV::emitColourProgram(const std::string& out, const std::string& in) {
  const std::string t = temp();
  // Any index other than 1 gives Rec. 709. The weights of each Cb and Cr row add up to 0, so a
  // grey pixel ends at exactly 0.5 in both.
  const char* rows = popupIndex(kFunction) == 1
                         ? "DP3 %@.r, %@, {0.299, 0.587, 0.114, 0.0}; \nDP3 %@.g, %@, {-0.168736, -0.331264, 0.5, 0.0}; \n"
                           "DP3 %@.b, %@, {0.5, -0.418688, -0.081312, 0.0}; \n"
                         : "DP3 %@.r, %@, {0.2126, 0.7152, 0.0722, 0.0}; \nDP3 %@.g, %@, {-0.114572, -0.385428, 0.5, 0.0}; \n"
                           "DP3 %@.b, %@, {0.5, -0.454153, -0.045847, 0.0}; \n";
  std::string text = Template::fill(rows, {t, in, t, in, t, in});
  // Clipping waits for this ADD because Cb and Cr can be negative before the offset. Pure red in
  // Rec. 709 has Cb −0.114572, which becomes 0.385428; clipped earlier it would have ended at 0.5.
  text += Template::fill("ADD%@ %@.rgb, %@, {0.0, 0.5, 0.5, 0.0}; \n", {sat(), out, t});
  if (out != in) text += Template::fill("MOV%@ %@.a, %@.a;\n", {sat(), out, in});
  return text;
}
