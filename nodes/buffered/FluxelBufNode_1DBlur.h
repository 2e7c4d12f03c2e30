// FluxelBufNode_1DBlur: "1D Blur", a directional box blur along "Angle" with
// a real-valued length: one convolver pass whose two end taps carry the
// fractional part.
//
// Parameters: 0 "Fast approximation" (NO), 1 "Blur amount" (0-400, 10),
// 2 "Angle" (0-90, 0). The kernel has an odd number of taps, the smallest
// odd count that holds the length, so it is centred on its pixel and grows
// smoothly with the amount. Beyond 16 pixels the fast approximation blurs a
// copy reduced along the blur's main axis (the height above 45 degrees, else
// the width) with a box of about 16 reduced pixels and scales it back up.
#pragma once

#include <optional>

#include "nodes/buffered/FluxelConvBufNode.h"

class FluxelBufNode_1DBlur : public FluxelConvBufNode {
 public:
  enum { kFastApprox = 0, kAmount = 1, kAngle = 2 };
  explicit FluxelBufNode_1DBlur(FluxelNodeInit init) : FluxelConvBufNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_1DBlur> create(const std::string& name, FluxelTree* tree);
  static const KRConvolverCallbacks& convolverCallbacks();

  void doBufferedKRRendering(FluxelKRSurfaceRequester* session) override;
  void generateConvolutionWeights(double* weights, int64_t taps) override;
  double convolutionSampleOffsetRotation() const { return _convRotation; }

  // The odd tap count of a box of real length `amount` (at least 1).
  static int32_t boxTapCount(double amount);
  // The reduced size of the fast approximation for `size`; sets whether the
  // weights honour the fractional length (exactly when nothing is reduced).
  KRSize _computeFastApproxSizeWithTreshold(double threshold, KRSize size, bool isVertical);

 private:
  void _krRenderFastApproxBlur(FluxelKRSurfaceRequester* session);
};
