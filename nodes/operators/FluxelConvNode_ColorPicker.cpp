/*
 * Creates a node bound to a host colour picker, using one number for its name, its popup choice
 * and its initial slot.
 */
#include "nodes/operators/FluxelConvNode_ColorPicker.h"

#include "platform/foundation/Format.h"

const FluxelNodeClass& FluxelConvNode_ColorPicker::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelConvNode_ColorPicker>(
      "FluxelConvNode_ColorPicker", {.displayName = "Color Picker",
                                     .category = "Inputs",
                                     .description = "Uses values from a color picker.",
                                     .iconName = "nodeicon_picker",
                                     .parameterNames = std::vector<std::string>{"Host picker"}});
  return k;
}

foundation::Ref<FluxelConvNode_ColorPicker> FluxelConvNode_ColorPicker::create(const std::string&, FluxelTree* tree) {
  // Each creation with a tree advances that tree's counter. Without a tree the number is 0, which
  // means not connected.
  const int32_t n = tree ? tree->incrementColorPickerCount() : 0;
  auto node = build<FluxelConvNode_ColorPicker>("", kFluxelNodeType_Value, {}, {{"value"}});
  node->setName(node->nameForNumber(n));
  // The number doubles as the popup index, so "Not connected" must stay first and picker 1 must
  // stay at index 1.
  node->appendPopupParameter(
      "Host picker", {"Not connected", "Color Picker 1", "Color Picker 2", "Color Picker 3", "Color Picker 4"}, n);
  node->setInitialNumber(n);
  return node;
}

std::string FluxelConvNode_ColorPicker::nameForNumber(int32_t number) const {
  return number == 0 ? "Color Picker (off)" : foundation::format("Color Picker %i", int(number));
}
