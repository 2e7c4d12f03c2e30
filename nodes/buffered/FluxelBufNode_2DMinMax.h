// FluxelBufNode_2DMinMax: "2D MinMax", grey-scale erosion (negative "Size")
// or dilation (positive "Size") with a rotated rectangle: the Gaussian blur's
// two-pass road with a convolver that takes the minimum or maximum of its
// taps (every weight 1, nearest sampling) instead of their weighted sum.
//
// Parameters: 0 "Fast approximation" (YES), 1 "Size" (-50-50, 5), 2 "Angle"
// (0-90, 0), 3 "Vertical aspect" (0.1-8, 1).
//
// Documents of the retired classes "2D Min" (FluxelBufNode_2DMin) and
// "2D Max" (FluxelBufNode_2DMax) decode as this class: their archived class
// name gives the sign of the new "Size", "Fast approximation" is inserted,
// parameters that are replaced or dropped are disconnected first, and the
// list ends with the four parameters above.
#pragma once

#include "nodes/buffered/FluxelBufNode_GaussianBlur.h"

class FluxelBufNode_2DMinMax : public FluxelBufNode_GaussianBlur {
 public:
  enum { kFastApprox = 0, kSize = 1, kAngle = 2, kAspect = 3 };
  static constexpr const char* kIsMinMaxKey = "Fluxel2DMinMax_isMinMax";
  explicit FluxelBufNode_2DMinMax(FluxelNodeInit init) : FluxelBufNode_GaussianBlur(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_2DMinMax> create(const std::string& name, FluxelTree* tree);
  static const KRConvolverCallbacks& convolverCallbacks();

  void getConvParams(double* boxiness, double* rotation, double* amount, double* aspect,
                     FluxelKRSurfaceRequester* session) const override;
  void setupConvolver(KRConvolverRef convolver, bool isHorizontal) override;
  bool usesFastApprox() const override;
  void generateConvolutionWeights(double* weights, int64_t taps) override;
  // "MIN" when "Size" (as a float) is below 0, else "MAX".
  std::optional<std::string> combinerInstruction() const override;

  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 private:
  // Converts the parameters of a node written by a retired class.
  void convertRetiredParameters(const std::string& archivedClassName);
  // Exactly the four parameters: extra ones dropped, missing ones added by name.
  void normalizeParameterList();
};
