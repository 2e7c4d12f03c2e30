/*
 * Builds slider nodes and keeps the popup selection, the base class's current number and the
 * node's name in step. Creation sets all three directly, while a later change goes through the
 * popup and then valueChangedForParameter, which derives the other two from it. Copying carries
 * the float output flag and value over as well.
 */
#include "nodes/operators/FluxelConvNode_FloatSlider.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

const FluxelNodeClass& FluxelConvNode_FloatSlider::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelConvNode_FloatSlider>(
      "FluxelConvNode_FloatSlider", {.displayName = "Slider",
                                     .category = "Inputs",
                                     .description = "Uses the input from a floating point slider.",
                                     .iconName = "nodeicon_slider",
                                     .parameterNames = std::vector<std::string>{"Host slider"}});
  return k;
}

foundation::Ref<FluxelConvNode_FloatSlider> FluxelConvNode_FloatSlider::create(const std::string&, FluxelTree* tree) {
  // Without a tree the node starts at 0, which selects "Not connected" and gives the name "Slider
  // (off)".
  const int32_t n = tree ? tree->incrementSliderCount() : 0;
  auto node = build<FluxelConvNode_FloatSlider>("", kFluxelNodeType_Value, {}, {{"value", kFluxelPortDataType_Scalar}});
  node->setName(node->nameForNumber(n));
  node->appendPopupParameter("Host slider",
                             {"Not connected", "Slider 1", "Slider 2", "Slider 3", "Slider 4", "Slider 5", "Slider 6",
                              "Slider 7", "Slider 8"},
                             n);
  node->setInitialNumber(n);
  return node;
}

std::string FluxelConvNode_FloatSlider::nameForNumber(int32_t number) const {
  return number == 0 ? "Slider (off)" : foundation::format("Slider %i", int(number));
}

void FluxelConvNode_FloatSlider::setSliderIndex(int64_t index) {
  if (index == currentNumber()) return;
  FluxelParameter* popup = param(kSlotPopup);
  // The unsigned cast catches negative indexes too: -1 becomes a huge value and fails the same
  // test as 9.
  if (uint64_t(index) > 8 || !popup) {
    foundation::logMessage("*** %s: out of bounds (%s)", "-[FluxelConvNode_FloatSlider setSliderIndex:]",
                           description().c_str());
    return;
  }
  // The popup must be set first, because valueChangedForParameter reads the new number back from
  // it.
  popup->setIndexOfSelectedItem(index);
  valueChangedForParameter(popup);
}

foundation::Ref<FluxelNode> FluxelConvNode_FloatSlider::copy() const {
  foundation::Ref<FluxelNode> c = FluxelHostValueNode::copy();
  if (auto* node = dynamic_cast<FluxelConvNode_FloatSlider*>(c.get())) {
    node->setOutputsFloat(outputsFloat());
    // floatValue() gives 0 while the flag is off, so a stored 0.7 reaches the copy only when the
    // flag is on.
    node->setSliderFloatValue(floatValue());
  }
  return c;
}
