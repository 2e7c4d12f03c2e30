// FluxelOpNode_Gradient: "Gradient", a linear gradient through two or three
// colours along y (or x with "Horizontal"), or along its scalar "bias"
// input. Never a no-op; it has no no-op test and ignores connection changes.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_Gradient : public FluxelOperatorNode {
 public:
  enum { kHorizontal = 0, kReverse = 1, kPosition2 = 2, kPosition3 = 3 };
  enum { kColor1 = 0, kColor2 = 1, kColor3 = 2, kBias = 3 };
  explicit FluxelOpNode_Gradient(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Gradient> create(const std::string& name, FluxelTree* tree);

  void setInitialState() override;
  void nodeConnectionsWereModified() override {}
  bool consumesTexUnit(uint32_t unit) const override { return unit == 8; }

 protected:
  bool hasRequiredInputs() const override { return true; }
  std::optional<std::string> emitProgram() override;

 private:
  struct Ramp {
    std::string out, g, t, c1, c2, c3;
  };
  std::string threeColours(Ramp r, double p2, double p3);
  std::string twoColours(Ramp r, double p2, double p3) const;
};
