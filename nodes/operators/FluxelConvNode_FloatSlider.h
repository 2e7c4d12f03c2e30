// FluxelConvNode_FloatSlider: "Slider", the value of one of the host's eight
// sliders. Takes the tree's next slider number when made; see
// FluxelHostValueNode for the slot binding. It folds only when its
// outputs-float flag is set (copies and documents carry it), to the slider
// value the host gave it.
#pragma once

#include "nodes/operators/FluxelHostValueNode.h"

class FluxelConvNode_FloatSlider : public FluxelHostValueNode {
 public:
  explicit FluxelConvNode_FloatSlider(FluxelNodeInit init) : FluxelHostValueNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  // The given name is not used: the node is named after its slider number.
  static foundation::Ref<FluxelConvNode_FloatSlider> create(const std::string& name, FluxelTree* tree);

  int64_t sliderIndex() const { return currentNumber(); }
  // Selects slider i (0-8); outside that range it logs and changes nothing.
  void setSliderIndex(int64_t index);
  void setSliderFloatValue(float value) { sliderValue_ = value; }

  bool generatesFragProgInstructions() const override { return true; }
  bool outputsFloat() const override { return outputsFloatFlag(); }
  float floatValue() const override { return outputsFloat() ? sliderValue_ : 0.0f; }
  FluxelRGBA customConnectorColorForOutputAtIndex(int64_t) const override { return {0, 1, 1, 1}; }
  foundation::Ref<FluxelNode> copy() const override;

 protected:
  std::string nameForNumber(int32_t number) const override;
  void activateSlot(FluxelTree& tree, int32_t n) const override { tree.activateSlider(n); }
  void deactivateSlot(FluxelTree& tree, int32_t n) const override { tree.deactivateSlider(n); }
  std::string slotOperand(const FluxelTree& tree, int32_t n) const override { return tree.fragProgNameForSlider(n); }

 private:
  float sliderValue_ = 0;
};
