// FluxelBufNode_GaussianBlur: "Gaussian Blur", two convolver passes: along
// "Angle", then at right angles with the length scaled by "Vertical aspect".
// "Boxiness" flattens the Gaussian's top until, at 1, it is a box.
//
// Parameters: 0 "Fast approximation" (YES), 1 "Blur amount" (0-400, 10),
// 2 "Boxiness" (0-1, 0), 3 "Angle" (0-90, 0), 4 "Vertical aspect" (0.1-8, 1).
//
// Render road (also 2D min/max's, through the hooks getConvParams,
// setupConvolver, usesFastApprox and combinerInstruction): a constant input
// clears to its colour; a kernel change (boxiness, rotation, amount, aspect
// or combiner) drops both convolvers and dirties the cache; a time-invariant
// input renders into the node's cache surface, served as long as nothing
// changed. Beyond 16 pixels the fast approximation blurs a reduced copy with
// about 16 taps per pass and scales it back up with one interpolated copy.
//
// Values are read per render without touching what is stored: NaN reads as
// 0, the amount is kept within its parameter's range and the aspect within
// 0.001-8, so no value asks for more taps or pixels than the ranges allow.
#pragma once

#include "nodes/buffered/FluxelConvBufNode.h"

class FluxelBufNode_GaussianBlur : public FluxelConvBufNode {
 public:
  enum { kFastApprox = 0, kAmount = 1, kBoxiness = 2, kAngle = 3, kAspect = 4 };
  explicit FluxelBufNode_GaussianBlur(FluxelNodeInit init) : FluxelConvBufNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_GaussianBlur> create(const std::string& name, FluxelTree* tree);
  static const KRConvolverCallbacks& convolverCallbacks();

  void doBufferedKRRendering(FluxelKRSurfaceRequester* session) override;
  void generateConvolutionWeights(double* weights, int64_t taps) override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

  // ----- hooks of the render road
  virtual void getConvParams(double* boxiness, double* rotation, double* amount, double* aspect,
                             FluxelKRSurfaceRequester* session) const;
  virtual void setupConvolver(KRConvolverRef convolver, bool isHorizontal);
  virtual bool usesFastApprox() const;
  bool canDoCachedRender() const;

  double _boxiness = 0;
  // Number of convolver renders this node ran (tests count cache hits).
  int64_t convolverPasses() const { return passes_; }

 protected:
  // Appends the float parameter "Vertical aspect" (0.1-8, 1).
  void appendVerticalAspect();
  // A value from a float parameter for a render (see sanitized).
  double renderValue(int64_t index, double low, double high) const;

 private:
  bool ensureConvolvers(FluxelKRSurfaceRequester* session);
  bool renderFullPath(FluxelKRSurfaceRequester* session, KRSurfaceRef destination);
  bool _krRenderFastApproxBlur(FluxelKRSurfaceRequester* session, KRSurfaceRef destination);
  bool runPass(FluxelKRSurfaceRequester* session, KRConvolverRef convolver, KRTextureRef source, double rotation,
               int32_t width, KRSurfaceRef first, KRSurfaceRef second, KRSurfaceRef destination, const char* what);
  std::string kernelCombiner_;
  int64_t passes_ = 0;
};
