// FluxelOpNode_ColorDifferenceKeyer: "Color Difference Key", keys by how
// much the screen channel (green or blue) exceeds the second channel, the
// third, their average, maximum or minimum, clamped to 0..1 and remapped by
// the input levels.
#pragma once

#include "nodes/operators/FluxelKeyerNode.h"

class FluxelOpNode_ColorDifferenceKeyer : public FluxelKeyerNode {
 public:
  enum { kScreenColor = 1, kSubtract = 2, kInputBlack = 3, kInputWhite = 4 };
  using FluxelKeyerNode::FluxelKeyerNode;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_ColorDifferenceKeyer> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string keyText(const std::string& out, const std::string& in) override;

 private:
  // The remap of the difference `dd` into the key destination `kd`.
  std::string differenceRemap(const Levels& l, const std::string& kd, const std::string& dd,
                              const std::string& t) const;
};
