// FluxelOpNode_AdjustHSV: "Adjust HSV", one colour matrix built on the CPU
// from a saturation, a hue rotation around the grey axis (shears keep the
// luminance of the weights 0.3086, 0.6094, 0.0820 constant) and a value gain.
// Unless the input is linear, it is squared before the matrix and square-rooted
// after it. Only "Value" can be driven per pixel. Never folds.
//
// Matrices are 4x4 single-precision arrays in row order applied to a row
// vector (out = in · M); matrixmult(a, b, out) forms out = b · a.
#pragma once

#include <array>

#include "nodes/operators/FluxelTestedOperatorNode.h"

// out[i][j] = Σk b[i][k] · a[k][j]; out may be a or b.
void matrixmult(const float* a, const float* b, float* out);

class FluxelOpNode_AdjustHSV : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kOpacity = 1, kHue = 2, kSaturation = 3, kValue = 4, kLinear = 5 };
  explicit FluxelOpNode_AdjustHSV(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {kClip, kOpacity}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_AdjustHSV> create(const std::string& name, FluxelTree* tree);

  // The colour matrix of the current hue, saturation and (when constant) value.
  std::array<float, 16> colourMatrix() const;
  // The columns of the matrix that give output red, green, blue, as
  // "{%f, %f, %f, 0.0}" texts.
  std::array<std::string, 3> rowTexts() const;

 protected:
  NoopDecision decideNoop() override;
  std::vector<ParameterUpgrade> parameterUpgrades() const override { return {}; }
  std::optional<std::string> emitProgram() override;
};
