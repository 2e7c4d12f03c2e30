/*
 * Runs one directional blur by giving the convolver weights and finisher text through C callbacks
 * that lead back to the node. A render reads the parameters, rebuilds the cached convolver when
 * angle or length changed, and then blurs at full size or hands over to the reduced-size road. The
 * weights depend on state left in the node, namely the blur length, an optional length for the
 * current pass and the fractional flag. These must therefore be set before a pass starts.
 */
#include "nodes/buffered/FluxelBufNode_1DBlur.h"

#include <algorithm>
#include <cmath>

#include "engine/FluxelKRSurfaceRequester.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRPlatform.h"

namespace {

constexpr double kFastApproxThreshold = 16.0;

FluxelBufNode_1DBlur* nodeOf(void* user) { return static_cast<FluxelBufNode_1DBlur*>(user); }

// The node's weights scaled to sum 1 (left as they are when there are no taps
// or their sum is 0 or not finite).
void convCb_generateWeights(KRConvolverRef, double* weights, int64_t taps, void* user) {
  // Needed before the call below, which writes w[taps - 1] and would reach in front of the buffer
  // when taps is 0.
  if (taps <= 0) return;
  nodeOf(user)->generateConvolutionWeights(weights, taps);
  double sum = 0;
  for (int64_t i = 0; i < taps; ++i) sum += weights[i];
  if (sum == 0 || !std::isfinite(sum)) return;
  // Example: length 16 on 17 taps gives 15 inner weights of 1 and two ends of 0.5, so the sum is
  // 16. After the division the inner taps weigh 1/16 and the ends 1/32, and overall brightness is
  // kept.
  for (int64_t i = 0; i < taps; ++i) weights[i] /= sum;
}

void convCb_getCustomFinisherInstruction(KRConvolverRef, char* buffer, size_t size, const char* source,
                                         const void*, void* user) {
  FluxelConvBufNode::copyTextIntoBuffer(nodeOf(user)->finishingInstructionForSourceVar(source ? source : ""), buffer,
                                        size);
}

// The empty slot is the combiner: without one the taps are added up, which is what a blur needs.
const KRConvolverCallbacks g_blurConvCallbacks = {0, &convCb_generateWeights, nullptr,
                                                  &convCb_getCustomFinisherInstruction};

}  // namespace

const FluxelNodeClass& FluxelBufNode_1DBlur::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_1DBlur>(
      "FluxelBufNode_1DBlur", &FluxelConvBufNode::classDescriptor(),
      {.displayName = "1D Blur",
       .category = "Image",
       .description = "Renders a 1D (directional) blur.",
       .iconName = "nodeicon_1dblur",
       .parameterNames = std::vector<std::string>{"Fast approximation", "Blur amount", "Angle"}},
      [](const std::string& name, FluxelTree* tree) -> foundation::Ref<FluxelNode> { return create(name, tree); });
  return k;
}

foundation::Ref<FluxelBufNode_1DBlur> FluxelBufNode_1DBlur::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_1DBlur>(
      name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "blurred image")});
  FluxelNode* n = node.get();
  // The order of these calls fixes the indexes that kFastApprox, kAmount and kAngle read.
  node->appendParameter(FluxelParameter::makeBoolean("Fast approximation", n, false));
  node->appendParameter(FluxelParameter::makeFloat("Blur amount", n, 0, 400, 10, false));
  node->appendParameter(FluxelParameter::makeFloat("Angle", n, 0, 90, 0, false));
  return node;
}

const KRConvolverCallbacks& FluxelBufNode_1DBlur::convolverCallbacks() { return g_blurConvCallbacks; }

// Rounds up to an odd count: 11 gives 11 taps, 11.5 gives 2 * ceil(5.25) + 1 = 13, and 16 gives
// 17. Lengths of 1 or less give a single tap, which leaves the image unblurred.
int32_t FluxelBufNode_1DBlur::boxTapCount(double amount) {
  return int32_t(2 * std::ceil(std::max(0.0, amount - 1) / 2) + 1);
}

// Expects at least one tap. During the reduced pass the length comes from passLength_, otherwise
// from _convAmount.
void FluxelBufNode_1DBlur::generateConvolutionWeights(double* w, int64_t taps) {
  if (taps == 1) {
    w[0] = 1.0;
    return;
  }
  const double length = passLength_.value_or(_convAmount);
  // The inner taps count 1 each, so the two ends share what is left of the length. For 11.5 on 13
  // taps each end is 1 - 1.5 / 2 = 0.25, and 11 + 2 * 0.25 gives 11.5 again.
  const double end = _enableFractionalBlur ? 1 - (double(taps) - length) / 2 : 1.0;
  for (int64_t i = 1; i + 1 < taps; ++i) w[i] = 1.0;
  w[0] = w[taps - 1] = end;
}

KRSize FluxelBufNode_1DBlur::_computeFastApproxSizeWithTreshold(double threshold, KRSize size, bool isVertical) {
  // Equals the length divided by the threshold, but never less than 1. With threshold 16 a length
  // of 33 gives 2.0625, and a width of 1000 becomes 484.
  const double f = 1 + std::max(0.0, _convAmount - threshold) / threshold;
  _enableFractionalBlur = f <= 1;
  // Each reduced dimension keeps at least one pixel.
  if (isVertical) size.height = std::max(1.0, std::trunc(size.height / f));
  else size.width = std::max(1.0, std::trunc(size.width / f));
  return size;
}

void FluxelBufNode_1DBlur::doBufferedKRRendering(FluxelKRSurfaceRequester* session) {
  if (!session) return;
  KRSurfaceRef output = session->outputKRSurface();
  if (!output) {
    session->setRenderingFailed(kKRError_InvalidArgument, "no output surface");
    return;
  }
  if (renderConstantInput(session)) return;
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  const double angle = getValueForFloatParamAtIndex(kAngle);
  // A NaN angle would compare unequal to the stored one on each render and rebuild the convolver
  // every time.
  const double r = std::isfinite(angle) ? angle : 0.0;
  // The class's range of "Blur amount" (a document's own range is not trusted).
  const double a = sanitized(getValueForFloatParamAtIndex(kAmount), 0.0, 400.0) + 1;
  // The stored length is the parameter plus 1, so an amount of 0 means a box of one pixel. The
  // sample rotation is given to a convolver only when it is made, so a new angle needs a new
  // convolver.
  if (r != _convRotation || a != _convAmount) {
    KRConvolverRelease(_krConv1);
    _krConv1 = nullptr;
    _convRotation = r;
    _convAmount = a;
  }
  if (!_krConv1) {
    // After a failure the pointer stays null, and the next render tries again.
    if (!(_krConv1 = createConvolver(session))) return;
    // The callbacks cast this pointer back to the node, so the convolver must not be used after
    // the node is gone.
    KRConvolverSetCallbacks(_krConv1, &g_blurConvCallbacks, this);
    KRConvolverSetSampling(_krConv1, kKRSamplingLinear);
    KRConvolverSetSampleRotation(_krConv1, _convRotation);
  }
  const FluxelParameter* fast = parameterAtIndex(kFastApprox);
  // The fast road tests for a missing input itself, which is why this branch can come before the
  // test below.
  if (fast && fast->boolValue() && _convAmount > kFastApproxThreshold) {
    _krRenderFastApproxBlur(session);
    return;
  }
  if (!input) {
    foundation::logMessage("** 1D blur render failed: %i / %s", int(kKRError_InvalidArgument), "no input texture");
    failRender(session, kKRError_InvalidArgument, "no input texture");
    return;
  }
  _enableFractionalBlur = true;
  // Makes the weights use the full length rather than one meant for a reduced pass.
  passLength_.reset();
  KRSurfaceRef second = nullptr;
  // Only lengths above 16 ask for a second surface; shorter ones pass null to the convolver pass.
  if (_convAmount > kFastApproxThreshold && !(second = session->getTemporaryKRSurface())) {
    foundation::logMessage("** 1D blur render failed: %i / %s", int(kKRError_InvalidArgument), "no temporary surface");
    failRender(session, kKRError_InvalidArgument, "no temporary surface");
    return;
  }
  KRError err{};
  KRSurfaceRef r1 = runConvolverPass(_krConv1, input, _convRotation, boxTapCount(_convAmount), output, second, &err);
  if (!r1 || err.code != 0) {
    // The pass may end in a surface other than the output, and its result then has to be copied
    // over.
    foundation::logMessage("** 1D blur render failed: %i / %s", int(err.code), err.description ? err.description : "");
    failRender(session, err.code, err.description ? err.description : "1D blur render failed");
  } else if (r1 != output) {
    KRSurfaceCopyTexture(output, KRSurfaceGetTexture(r1), nullptr);
  }
  // Comes last because the log line and failRender above still read the description held in err.
  KRErrorClear(&err);
}

void FluxelBufNode_1DBlur::_krRenderFastApproxBlur(FluxelKRSurfaceRequester* session) {
  FOUNDATION_ASSERT(_krConv1, "convolver needs to exist before this call is made");
  KRSurfaceRef output = session->outputKRSurface();
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  // The test for more than 45 degrees must match the one used for the length below, or the box
  // would be measured along the axis that was not reduced.
  const KRSize reduced =
      _computeFastApproxSizeWithTreshold(kFastApproxThreshold, KRSurfaceGetSize(output), _convRotation > 45);
  const int32_t w = int32_t(reduced.width), h = int32_t(reduced.height);
  const uint32_t format = KRPlatformHWSupportsFloatRenderTargets() ? kKRPixelFormat_RGBAFloat : kKRPixelFormat_RGBA8;
  if (!input || !ensureSurface(_tempSurf1, w, h, format) || !ensureSurface(_tempSurf2, w, h, format)) {
    foundation::logMessage("** unable to create temp surface (%i * %i)", int(w), int(h));
    failRender(session, kKRError_InvalidArgument, input ? "unable to create temp surface" : "no input texture");
    return;
  }
  copyInterpolated(_tempSurf1, input);
  // A box as long as the amount in reduced pixels (about 16, as the reduced
  // size is whole pixels), odd so that it stays centred: at exactly 16, 17
  // taps whose end taps weigh one half.
  const KRSize full = KRSurfaceGetSize(output);
  // Uses the whole-pixel size actually made, not the ideal factor. Length 33 on a width of 1000
  // reduced to 484 gives 33 * 484 / 1000 = 15.972, hence 17 taps with end weights of 0.486.
  const double length = _convRotation > 45 ? _convAmount * h / full.height : _convAmount * w / full.width;
  // Replaces the value that the size calculation left behind: that one is false once the image is
  // reduced, yet the reduced box still has a fractional length.
  _enableFractionalBlur = true;
  passLength_ = length;
  KRError err{};
  // Blurred at the reduced size, then scaled up by one interpolated copy.
  if (runConvolverPass(_krConv1, KRSurfaceGetTexture(_tempSurf1), _convRotation, boxTapCount(length), _tempSurf2,
                       nullptr, &err))
    copyInterpolated(output, KRSurfaceGetTexture(_tempSurf2));
  // Cleared whether or not the pass worked, so that this length cannot leak into later weights.
  passLength_.reset();
  if (err.code != 0) {
    foundation::logMessage("** fast blur convolution failed (%i, %s)", int(err.code),
                           err.description ? err.description : "");
    failRender(session, err.code, err.description ? err.description : "fast blur convolution failed");
  }
  KRErrorClear(&err);
}
