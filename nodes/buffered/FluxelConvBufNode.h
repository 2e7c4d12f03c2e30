// FluxelConvBufNode: the base of the nodes that filter their image with the
// imaging layer's one-dimensional convolver (Gaussian blur, 1D blur, 2D
// min/max).
//
// A kernel is one line of taps at a rotation; two-pass nodes run a second
// line at the rotation plus 90 degrees with its length scaled by the vertical
// aspect. The node answers the convolver's callbacks (weights, an optional
// combining instruction, the finishing instruction) through the virtual hooks
// below; each class's source file holds its static callback record.
//
// The kernel state, the convolvers and the surfaces kept between renders are
// per node object: neither archived nor copied, so copies and decoded nodes
// start with none and every value 0. They live on the copies a render plan
// renders, and are released when the node goes.
//
// Failure: every failure path clears the output to transparent black and
// reports through the render session (setRenderingFailed), so the render
// fails instead of showing what a pooled surface held before.
#pragma once

#include <optional>
#include <string>

#include "engine/FluxelNode.h"
#include "platform/kiron/KRConvolver.h"
#include "platform/kiron/KRSurface.h"

class FluxelKRSurfaceRequester;

class FluxelConvBufNode : public FluxelNode, public FluxelNoopTest {
 public:
  explicit FluxelConvBufNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  ~FluxelConvBufNode() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // ----- convolver hooks (reached through the callback records)
  // Fills `taps` weights of the pass being built, tap 0 first.
  virtual void generateConvolutionWeights(double* weights, int64_t taps);
  // "MOV result.color, <source>;", or "... <source>.r;" when input 0 is fed
  // by a scalar output (its program variable has a ".").
  virtual std::optional<std::string> finishingInstructionForSourceVar(const std::string& source);
  // The combining mnemonic; none (a weighted sum) unless a class answers it.
  virtual std::optional<std::string> combinerInstruction() const { return std::nullopt; }

  // ----- no-op test: no-op when input 0 is unconnected or the length
  // parameter is exactly 0 (a length driven by a node without a float value
  // never is); stores the flag and follows input 0's scalar or colour type.
  bool isNoopWithPassthruInputPtr(FluxelInput** passthru) override;
  virtual int64_t lengthParameterIndex() const { return 1; }

  // Releases both temporary surfaces, both convolvers and the cache.
  void _releaseKRResources();

  // Copies `text` into a callback buffer with bounded formatting, always
  // terminated; leaves the buffer untouched when there is no text.
  static void copyTextIntoBuffer(const std::optional<std::string>& text, char* buffer, size_t size);

  // ----- kernel state (read by the hooks; tests set it to ask them)
  double _convRotation = 0;
  double _convAmount = 0;
  bool _enableFractionalBlur = false;
  double _vAspect = 0;
  bool _isVertConvPass = false;
  KRSurfaceRef _tempSurf1 = nullptr;
  KRSurfaceRef _tempSurf2 = nullptr;
  KRConvolverRef _krConv1 = nullptr;
  KRConvolverRef _krConv2 = nullptr;
  KRSurfaceRef _cacheSurf = nullptr;
  bool _cacheIsDirty = false;
  // The length the weights of the pass being built are made for, when it is
  // not the kernel's own (reduced passes of the fast approximation).
  std::optional<double> passLength_;

 protected:
  // A constant input 0: clears the whole output to its colour and answers YES.
  bool renderConstantInput(FluxelKRSurfaceRequester* session);
  // One convolver pass: source, rotation, render, source back to none, and
  // the result copied into `destination` when it landed elsewhere. Answers
  // the surface holding the result, none with `err` filled.
  KRSurfaceRef runConvolverPass(KRConvolverRef convolver, KRTextureRef source, double rotation, int32_t width,
                                KRSurfaceRef first, KRSurfaceRef second, KRError* err);
  // Creates a convolver; none after logging "** failed to create convolver".
  KRConvolverRef createConvolver(FluxelKRSurfaceRequester* session);
  // Clears the output to transparent black and reports the failure.
  void failRender(FluxelKRSurfaceRequester* session, int32_t code, const std::string& message);
  // (Re)creates `surface` at the size unless it already has it; none on failure.
  static KRSurfaceRef ensureSurface(KRSurfaceRef& surface, int32_t width, int32_t height, uint32_t pixelFormat);
  // Copies `texture` into `surface` with interpolated sampling, leaving the
  // texture's own sampling untouched (it is not the node's to change).
  static bool copyInterpolated(KRSurfaceRef surface, KRTextureRef texture);
  // A parameter's value read for a render: NaN as 0, clamped to [low, high]
  // (infinities to the ends).
  static double sanitized(double value, double low, double high);
};
