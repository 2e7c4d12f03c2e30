/*
 * Blurs the input with two one-dimensional passes at right angles, each run by a convolver that
 * calls back into the node for its weights. The render compares the current settings with those of
 * the last kernel and drops both convolvers when something differs. It then either copies a still
 * valid cached result or runs the passes, at full size or on reduced surfaces. The weight callback
 * learns which pass it serves from shared members (_isVertConvPass, passLength_,
 * _enableFractionalBlur), so these must be set before a pass starts and restored after it.
 */
#include "nodes/buffered/FluxelBufNode_GaussianBlur.h"

#include <algorithm>
#include <cmath>

#include "engine/FluxelKRSurfaceRequester.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRPlatform.h"
#include "platform/kiron/KRTexture.h"

namespace {

// The pass length, in pixels, that the fast path aims for: longer axes are shrunk until about this
// many taps cover them.
constexpr double kFastApproxTaps = 16.0;
constexpr double kMaxAspect = 8.0;
// The range of "Blur amount"; a document's own range is not trusted for it.
constexpr double kMaxAmount = 400.0;

// The user pointer is the node that setupConvolver registered, so the cast is valid only for
// convolvers set up there.
FluxelBufNode_GaussianBlur* nodeOf(void* user) { return static_cast<FluxelBufNode_GaussianBlur*>(user); }

void convCb_generateWeights(KRConvolverRef, double* weights, int64_t taps, void* user) {
  if (taps > 0) nodeOf(user)->generateConvolutionWeights(weights, taps);
}

void convCb_getCustomCombinerInstruction(KRConvolverRef, char* buffer, size_t size, void* user) {
  FluxelConvBufNode::copyTextIntoBuffer(nodeOf(user)->combinerInstruction(), buffer, size);
}

void convCb_getCustomFinisherInstruction(KRConvolverRef, char* buffer, size_t size, const char* source,
                                         const void*, void* user) {
  FluxelConvBufNode::copyTextIntoBuffer(nodeOf(user)->finishingInstructionForSourceVar(source ? source : ""), buffer,
                                        size);
}

const KRConvolverCallbacks s_blurConvCallbacks = {0, &convCb_generateWeights, &convCb_getCustomCombinerInstruction,
                                                  &convCb_getCustomFinisherInstruction};

uint32_t temporaryPixelFormat() {
  // Pool surfaces are 32-bit float; half floats would lose precision and
  // overflow above 65504.
  return KRPlatformHWSupportsFloatRenderTargets() ? kKRPixelFormat_RGBAFloat : kKRPixelFormat_RGBA8;
}

// A fractional length needs the next whole number of taps: 10.2 gives 11. Lengths below 1 still
// give one tap.
int32_t ceilToTaps(double length) { return int32_t(std::max(1.0, std::ceil(length))); }

}  // namespace

const FluxelNodeClass& FluxelBufNode_GaussianBlur::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_GaussianBlur>(
      "FluxelBufNode_GaussianBlur", &FluxelConvBufNode::classDescriptor(),
      {.displayName = "Gaussian Blur",
       .category = "Image",
       .description = "Renders a 2D Gaussian blur, or a Box blur if 'boxiness' is set to 1.",
       .iconName = "nodeicon_gaussian",
       .parameterNames =
           std::vector<std::string>{"Fast approximation", "Blur amount", "Boxiness", "Angle", "Vertical aspect"}},
      [](const std::string& name, FluxelTree* tree) -> foundation::Ref<FluxelNode> { return create(name, tree); });
  return k;
}

foundation::Ref<FluxelBufNode_GaussianBlur> FluxelBufNode_GaussianBlur::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_GaussianBlur>(
      name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "blurred image")});
  FluxelNode* n = node.get();
  node->appendParameter(FluxelParameter::makeBoolean("Fast approximation", n, true));
  node->appendParameter(FluxelParameter::makeFloat("Blur amount", n, 0, 400, 10, false));
  node->appendParameter(FluxelParameter::makeFloat("Boxiness", n, 0, 1, 0, false));
  node->appendParameter(FluxelParameter::makeFloat("Angle", n, 0, 90, 0, false));
  node->appendVerticalAspect();
  return node;
}

const KRConvolverCallbacks& FluxelBufNode_GaussianBlur::convolverCallbacks() { return s_blurConvCallbacks; }

void FluxelBufNode_GaussianBlur::appendVerticalAspect() {
  appendParameter(FluxelParameter::makeFloat("Vertical aspect", this, 0.1, 8, 1, false));
}

void FluxelBufNode_GaussianBlur::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelConvBufNode::initWithCoder(coder);
  // A document with only the first four parameters gets "Vertical aspect" as its fifth, at its
  // default of 1, which blurs both axes equally.
  if (parameterCount() <= 4) appendVerticalAspect();
}

double FluxelBufNode_GaussianBlur::renderValue(int64_t index, double low, double high) const {
  return sanitized(getValueForFloatParamAtIndex(index), low, high);
}

void FluxelBufNode_GaussianBlur::getConvParams(double* boxiness, double* rotation, double* amount, double* aspect,
                                               FluxelKRSurfaceRequester*) const {
  *boxiness = sanitized(getValueForFloatParamAtIndex(kBoxiness), -HUGE_VAL, HUGE_VAL);
  // A NaN angle would never equal the stored one, so the render would rebuild the kernel every
  // time; an angle that is not finite counts as 0.
  const double angle = getValueForFloatParamAtIndex(kAngle);
  *rotation = std::isfinite(angle) ? angle : 0.0;
  *amount = renderValue(kAmount, 0.0, kMaxAmount);
  *aspect = renderValue(kAspect, 0.001, kMaxAspect);
}

void FluxelBufNode_GaussianBlur::setupConvolver(KRConvolverRef convolver, bool) {
  // Both convolvers are set up alike, whatever the flag says; the callbacks tell the passes apart
  // by the node's own state. The node registers itself as user pointer, so it must outlive the
  // convolvers' use of these callbacks.
  KRConvolverSetCallbacks(convolver, &s_blurConvCallbacks, this);
  KRConvolverSetSampling(convolver, kKRSamplingLinear);
  KRConvolverSetWeightNormalization(convolver, KRTrue);
}

bool FluxelBufNode_GaussianBlur::usesFastApprox() const {
  // A missing parameter selects the full path.
  const FluxelParameter* p = parameterAtIndex(kFastApprox);
  return p && p->boolValue();
}

bool FluxelBufNode_GaussianBlur::canDoCachedRender() const {
  // Only a connected input that does not vary with time allows a result to be kept from one render
  // to the next.
  FluxelNode* feeder = inputCount() > 0 ? inputs()[0]->connectedNode() : nullptr;
  return feeder && feeder->isTimeInvariant();
}

// Samples a Gaussian whose centre is tap c and whose sigma is a sixth of the span n, so the outer
// taps lie about three sigma out. For a length of 11 with 11 taps, n is 10, c is 5 and sigma about
// 1.67.
void FluxelBufNode_GaussianBlur::generateConvolutionWeights(double* w, int64_t taps) {
  // The fast path sets passLength_ because its passes run in reduced pixels; without it, the
  // second pass scales the length by the aspect.
  const double amount = passLength_.value_or(_isVertConvPass ? _convAmount * _vAspect : _convAmount);
  // A single tap has a span of 0, hence a sigma of 0, and the formula below would divide by it.
  // Weight 1 passes the image through.
  if (taps == 1) {
    w[0] = 1.0;
    return;
  }
  const double count = double(taps);
  double n = count - 1;
  // This comes to amount - 1, so the width follows the fractional length and not the rounded tap
  // count: a length of 11.5 has 12 taps but a span of 10.5 and a sigma of 1.75. A slowly changing
  // amount therefore does not jump at each whole tap.
  if (_enableFractionalBlur) n = (count - 1) - (count - amount);
  const double c = std::ceil(n / 2);
  const float sigma = float(n / 6);
  for (int64_t i = 0; i < taps; ++i) {
    // Boxiness sets a floor under the distance from the centre. At 1 every tap counts as c away
    // and all weights are equal, a box; at 0 the plain Gaussian remains; between them the top is
    // flat and the tails still fall off.
    const float d = float(std::max(_boxiness * c, std::fabs(double(i) - c)));
    // The divisor is sigma times the square root of 2 pi. It is the same for every tap and so does
    // not alter the shape.
    w[i] = double(float(std::exp(-double(d) * double(d) / (2.0 * double(sigma) * double(sigma))) /
                        (double(sigma) * 2.5066282746310002)));
  }
}

// Creates what is missing and keeps the rest. If the second creation fails, the first convolver
// stays and is used again by the next attempt.
bool FluxelBufNode_GaussianBlur::ensureConvolvers(FluxelKRSurfaceRequester* session) {
  if (!_krConv1) {
    if (!(_krConv1 = createConvolver(session))) return false;
    setupConvolver(_krConv1, true);
  }
  if (!_krConv2) {
    if (!(_krConv2 = createConvolver(session))) return false;
    setupConvolver(_krConv2, false);
  }
  return true;
}

bool FluxelBufNode_GaussianBlur::runPass(FluxelKRSurfaceRequester* session, KRConvolverRef convolver,
                                         KRTextureRef source, double rotation, int32_t width, KRSurfaceRef first,
                                         KRSurfaceRef second, KRSurfaceRef destination, const char* what) {
  KRError err{};
  // The pass may leave its result in either surface it was given, so the returned one has to be
  // used, not an assumed one.
  KRSurfaceRef result = runConvolverPass(convolver, source, rotation, width, first, second, &err);
  ++passes_;
  if (!result) {
    foundation::logMessage("** %s: %i / %s", what, int(err.code), err.description ? err.description : "");
    // The error's text is read for the log and the report before KRErrorClear is called on it.
    failRender(session, err.code, err.description ? err.description : what);
    KRErrorClear(&err);
    return false;
  }
  KRErrorClear(&err);
  // Callers go on reading from the destination, so a result that ended up elsewhere is copied
  // there.
  if (destination && result != destination) KRSurfaceCopyTexture(destination, KRSurfaceGetTexture(result), nullptr);
  return true;
}

bool FluxelBufNode_GaussianBlur::renderFullPath(FluxelKRSurfaceRequester* session, KRSurfaceRef destination) {
  _enableFractionalBlur = true;
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  KRSurfaceRef t1 = session->getTemporaryKRSurface(), t2 = session->getTemporaryKRSurface();
  if (!input || !t1 || !t2) {
    foundation::logMessage("** blur render failed: %i / %s", int(kKRError_InvalidArgument),
                           input ? "no temporary surface" : "no input texture");
    failRender(session, kKRError_InvalidArgument, input ? "no temporary surface" : "no input texture");
    return false;
  }
  if (!ensureConvolvers(session)) return false;
  KRError err{};
  // The first pass does not go through runPass, because the second needs to know which temporary
  // surface holds the result.
  KRSurfaceRef r1 = runConvolverPass(_krConv1, input, _convRotation, ceilToTaps(_convAmount), t1, t2, &err);
  ++passes_;
  if (!r1) {
    foundation::logMessage("** blur render failed: %i / %s", int(err.code), err.description ? err.description : "");
    failRender(session, err.code, err.description ? err.description : "blur render failed");
    KRErrorClear(&err);
    return false;
  }
  KRErrorClear(&err);
  // Makes the weights use the amount times the aspect; it is reset below whether or not the pass
  // succeeds, or the next first pass would get the wrong length.
  _isVertConvPass = true;
  // r1 is the source now, so the other temporary surface is handed over as scratch; writing to r1
  // would destroy the pixels being read.
  const bool ok = runPass(session, _krConv2, KRSurfaceGetTexture(r1), _convRotation + 90,
                          ceilToTaps(_convAmount * _vAspect), r1 != t1 ? t1 : t2, destination, destination,
                          "blur render failed");
  _isVertConvPass = false;
  return ok;
}

bool FluxelBufNode_GaussianBlur::_krRenderFastApproxBlur(FluxelKRSurfaceRequester* session,
                                                         KRSurfaceRef destination) {
  const double a = _convAmount;
  const KRSize size = KRSurfaceGetSize(destination);
  // Above 16 this equals a / 16: a length of 64 gives 4, so a width of 1920 shrinks to 480. At 16
  // or below the factor is 1 and the axis keeps its size.
  const double h = 1 + std::max(0.0, a - kFastApproxTaps) / kFastApproxTaps;
  const double v = 1 + std::max(0.0, _vAspect * a - kFastApproxTaps) / kFastApproxTaps;
  // Nothing to reduce: the full path gives the same result with one copy fewer.
  if (h <= 1 && v <= 1) return renderFullPath(session, destination);
  const int32_t w = int32_t(std::max(1.0, std::ceil(size.width / h)));
  const int32_t ht = int32_t(std::max(1.0, std::ceil(size.height / v)));
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  if (!input) {
    foundation::logMessage("** blur fast approx render failed: %i / %s", int(kKRError_InvalidArgument),
                           "no input texture");
    failRender(session, kKRError_InvalidArgument, "no input texture");
    return false;
  }
  const uint32_t format = temporaryPixelFormat();
  if (!ensureSurface(_tempSurf1, w, ht, format)) {
    foundation::logMessage("** unable to create temp surface 1 (%i * %i)", int(w), int(ht));
    failRender(session, kKRError_InvalidArgument, "unable to create temp surface 1");
    return false;
  }
  // The interpolated shrink is the input of the first pass, so the blur only has to work on the
  // reduced pixels.
  copyInterpolated(_tempSurf1, input);
  if (!ensureSurface(_tempSurf2, w, ht, format)) {
    foundation::logMessage("** unable to create temp surface 2 (%i * %i)", int(w), int(ht));
    failRender(session, kKRError_InvalidArgument, "unable to create temp surface 2");
    return false;
  }
  if (!ensureConvolvers(session)) return false;
  // Flushes the drawing of the reduced input before the first pass samples it as a texture.
  KRSurfaceFlush(_tempSurf1);
  // Each pass is as long, in reduced pixels, as its own length scaled by the
  // reduction its surfaces really have (sizes are whole pixels, so that is
  // not quite 1 / h or 1 / v): about 16 taps, with fractional weights, for
  // the second pass the amount times the aspect. An axis that is not reduced
  // keeps its full length.
  const double firstLength = a * w / size.width, secondLength = a * _vAspect * ht / size.height;
  _enableFractionalBlur = true;
  // For a = 48 and a width of 1000, the factor 3 gives 334 pixels and a length of 48 x 334 / 1000
  // = 16.032, run with 17 taps. It has to be set before the pass, whose weights depend on it.
  passLength_ = firstLength;
  bool ok = runPass(session, _krConv1, KRSurfaceGetTexture(_tempSurf1), _convRotation, ceilToTaps(firstLength),
                    _tempSurf2, nullptr, _tempSurf2, "blur fast approx render failed");
  if (ok) {
    // The second pass stays at the reduced size too (into the first
    // surface, free again); one interpolated copy then scales the result up,
    // so a large blur costs about as much as a copy.
    passLength_ = secondLength;
    _isVertConvPass = true;
    ok = runPass(session, _krConv2, KRSurfaceGetTexture(_tempSurf2), _convRotation + 90, ceilToTaps(secondLength),
                 _tempSurf1, nullptr, _tempSurf1, "blur fast approx render failed");
    _isVertConvPass = false;
  }
  // Cleared after failure as well as success, because generateConvolutionWeights prefers it to the
  // full length and a later full-size render would get weights for the reduced one.
  passLength_.reset();
  // Reached only when both passes succeeded, so a failed blur never overwrites the destination
  // from here.
  if (ok) copyInterpolated(destination, KRSurfaceGetTexture(_tempSurf1));
  return ok;
}

void FluxelBufNode_GaussianBlur::doBufferedKRRendering(FluxelKRSurfaceRequester* session) {
  if (!session) return;
  KRSurfaceRef output = session->outputKRSurface();
  if (!output) {
    session->setRenderingFailed(kKRError_InvalidArgument, "no output surface");
    return;
  }
  // A constant input is handled without convolvers or cache.
  if (renderConstantInput(session)) return;

  double b = 0, r = 0, a = 0, s = 1.0;
  getConvParams(&b, &r, &a, &s, session);
  const double subsampling = session->verticalSubsampling();
  // The second pass is shortened to match an output with fewer rows: an aspect of 1 with a
  // subsampling of 2 becomes 0.5. The upper limit is applied again because a subsampling below 1
  // lengthens the pass.
  if (subsampling > 0) s /= subsampling;
  s = std::min(s, kMaxAspect);
  // An amount of 0 thus becomes a length of 1, one tap of weight 1, which leaves the image as it
  // is; the default of 10 becomes 11.
  a += 1;
  // The combiner is kernel state too: a "Size" that changes sign between
  // renders must not keep the other instruction or its cached result.
  const std::string combiner = combinerInstruction().value_or("");
  if (!(b == _boxiness && r == _convRotation && a == _convAmount && s == _vAspect && combiner == kernelCombiner_)) {
    // The convolvers are discarded so that new ones ask for weights and instructions under the new
    // state. All five values are stored together, and the cached picture, made with the old
    // kernel, is marked stale.
    KRConvolverRelease(_krConv1);
    KRConvolverRelease(_krConv2);
    _krConv1 = _krConv2 = nullptr;
    _boxiness = b;
    _convRotation = r;
    _convAmount = a;
    _vAspect = s;
    kernelCombiner_ = combiner;
    _cacheIsDirty = true;
  }

  const bool cached = canDoCachedRender();
  const KRSize size = KRSurfaceGetSize(output);
  // A cache of another size cannot serve this output; releasing it here leads to a new one below.
  if (_cacheSurf && !KRSurfaceMatchesSize(_cacheSurf, size)) {
    KRSurfaceRelease(_cacheSurf);
    _cacheSurf = nullptr;
  }
  KRSurfaceRef destination = output;
  // Without caching the old surface is dropped, so a later cached render starts with a fresh one
  // and cannot show an outdated picture.
  if (!cached) {
    KRSurfaceRelease(_cacheSurf);
    _cacheSurf = nullptr;
  } else if (!_cacheSurf) {
    // A new cache holds nothing yet; when none can be made, render uncached.
    _cacheSurf = KRSurfaceCreate(int32_t(size.width), int32_t(size.height), KRSurfaceGetPixelFormat(output), nullptr);
    _cacheIsDirty = true;
    if (_cacheSurf) destination = _cacheSurf;
  } else if (!_cacheIsDirty) {
    // Same kernel, same size and an input that does not vary: the stored picture is copied and no
    // pass runs.
    KRSurfaceCopyTexture(output, KRSurfaceGetTexture(_cacheSurf), nullptr);
    return;
  } else {
    destination = _cacheSurf;
  }

  const bool ok = usesFastApprox() ? _krRenderFastApproxBlur(session, destination)
                                   : renderFullPath(session, destination);
  if (!ok) return;  // the output was cleared and the failure reported; the cache stays dirty
  // Rendering straight to the output skips this. The cache is declared valid only now, after a
  // successful render into it, and the output then receives its copy.
  if (destination == _cacheSurf) {
    _cacheIsDirty = false;
    KRSurfaceCopyTexture(output, KRSurfaceGetTexture(_cacheSurf), nullptr);
  }
}
