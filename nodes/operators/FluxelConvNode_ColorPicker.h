// FluxelConvNode_ColorPicker: "Color Picker", the colour of one of the
// host's four colour pickers. Takes the tree's next picker number when made;
// see FluxelHostValueNode for the slot binding.
#pragma once

#include "nodes/operators/FluxelHostValueNode.h"

class FluxelConvNode_ColorPicker : public FluxelHostValueNode {
 public:
  explicit FluxelConvNode_ColorPicker(FluxelNodeInit init) : FluxelHostValueNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  // The given name is not used: the node is named after its picker number.
  static foundation::Ref<FluxelConvNode_ColorPicker> create(const std::string& name, FluxelTree* tree);

  bool generatesFragProgInstructions() const override { return false; }

 protected:
  std::string nameForNumber(int32_t number) const override;
  void activateSlot(FluxelTree& tree, int32_t n) const override { tree.activateColorPicker(n); }
  void deactivateSlot(FluxelTree& tree, int32_t n) const override { tree.deactivateColorPicker(n); }
  std::string slotOperand(const FluxelTree& tree, int32_t n) const override { return tree.fragProgNameForColorPicker(n); }
};
