// FluxelOpNode_Rotate3D: "Rotate Vector 3D", rotates a colour's red, green
// and blue as a vector by R = Rx(x)·Ry(y)·Rz(z) (degrees; z acts first), the
// alpha passing through. X and Y are constants; Z may be driven per pixel, in
// which case its cosine and sine are computed in the program.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_Rotate3D : public FluxelOperatorNode {
 public:
  enum { kX = 0, kY = 1, kZ = 2 };
  explicit FluxelOpNode_Rotate3D(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Rotate3D> create(const std::string& name, FluxelTree* tree);

  // The single-precision number nearest to π ÷ 180.
  static constexpr float kDegreesToRadians = 0.01745329238474369f;

 protected:
  std::optional<std::string> emitProgram() override;

 private:
  // Rows for a per-pixel Z angle `z` (cosine and sine taken in the program).
  std::string fragProgForPerPixelZRotation(const std::string& z, const std::string& w, const std::string& in,
                                           float xRot, float yRot);
};
