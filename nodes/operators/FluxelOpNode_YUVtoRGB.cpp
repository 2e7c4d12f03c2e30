/*
 * Emits the inverse of a luma/chroma encoding: chroma is centred on zero in a temporary, then one
 * instruction per channel rebuilds red, green and blue from it. The popup chooses between two
 * coefficient sets, and the clip parameter adds the saturation suffix to the instructions that
 * write the output. A decoded list holding only the clip parameter gets the popup appended, so
 * index reads keep working.
 */
#include "nodes/operators/FluxelOpNode_YUVtoRGB.h"

#include "nodes/operators/FluxelOpNode_RGBtoYUV.h"
#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_YUVtoRGB::classDescriptor() {
  // parameterNames must follow the order of the appends in create, since the operator frame
  // renames decoded parameters by position.
  static const FluxelNodeClass k = describe<FluxelOpNode_YUVtoRGB>(
      "FluxelOpNode_YUVtoRGB", {.displayName = "YUV to RGB",
                                .category = "Colorspace",
                                .description = "Converts an YUV input color to RGB.",
                                .iconName = "nodeicon_fromyuv",
                                .packageID = "com.cascor.operators.yuvtorgb",
                                .parameterNames = std::vector<std::string>{"Clip to 0-1", "Conversion function"}});
  return k;
}

// Sharing the list with the forward conversion keeps a given index on the same entry in both
// nodes. emitColourProgram depends on that order, treating index 1 specially.
std::vector<std::string> FluxelOpNode_YUVtoRGB::functionItems() { return FluxelOpNode_RGBtoYUV::functionItems(); }

foundation::Ref<FluxelOpNode_YUVtoRGB> FluxelOpNode_YUVtoRGB::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_YUVtoRGB>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendClipParameter();
  node->appendPopupParameter("Conversion function", functionItems(), 0);
  return node;
}

// A decoded list of exactly one parameter gets the popup at the end, which is index 1, the value
// of kFunction. Its selection is 0, the same index popupIndex falls back to when the popup is
// missing.
std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelOpNode_YUVtoRGB::parameterUpgrades() const {
  auto make = [](FluxelNode* owner) { return FluxelParameter::makePopup("Conversion function", owner, functionItems(), 0); };
  // A list without even "Clip to 0-1" is completed from the class's own list.
  return {{1, -1, make}};
}

std::string FluxelOpNode_YUVtoRGB::emitColourProgram(const std::string& out, const std::string& in) {
  const std::string t = temp();
  // Luma in r and alpha are left alone while 0.5 comes off g and b. An input of (0.5, 0.5, 0.5)
  // becomes (0.5, 0.0, 0.0), so all three channels come out as 0.5, a neutral grey.
  std::string text = Template::fill("SUB %@, %@, {0.0, 0.5, 0.5, 0.0}; \n", {t, in});
  // Index 1 takes the Rec. 601 coefficients; any other index takes Rec. 709. With the latter, r =
  // 0.5 and b = 0.6 leave 0.1 of chroma, so red is 0.1 * 1.5748 + 0.5 = 0.65748.
  const char* rows = popupIndex(kFunction) == 1
                         ? "MAD%@ %@.r, %@.b, 1.402, %@.r; \nDP3%@ %@.g, %@, {1.0, -0.344136, -0.714136, 0.0}; \n"
                           "MAD%@ %@.b, %@.g, 1.772, %@.r; \n"
                         : "MAD%@ %@.r, %@.b, 1.5748, %@.r; \nDP3%@ %@.g, %@, {1.0, -0.187324, -0.468124, 0.0}; \n"
                           "MAD%@ %@.b, %@.g, 1.8556, %@.r; \n";
  // These three instructions read only the temporary, so they may write over the input when both
  // variables are the same.
  text += Template::fill(rows, {sat(), out, t, t, sat(), out, t, sat(), out, t, t});
  if (out != in) text += Template::fill("MOV%@ %@.a, %@.a;\n", {sat(), out, in});
  return text;
}
