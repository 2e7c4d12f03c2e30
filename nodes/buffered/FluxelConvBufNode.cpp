#include "nodes/buffered/FluxelConvBufNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/FluxelKRSurfaceRequester.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"

const FluxelNodeClass& FluxelConvBufNode::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelConvBufNode>(
      "FluxelConvBufNode", &FluxelNode::classDescriptor(), {.requiresBufferedRendering = true}, nullptr);
  return k;
}

FluxelConvBufNode::~FluxelConvBufNode() { _releaseKRResources(); }

void FluxelConvBufNode::_releaseKRResources() {
  KRSurfaceRelease(_tempSurf1);
  KRSurfaceRelease(_tempSurf2);
  KRConvolverRelease(_krConv1);
  KRConvolverRelease(_krConv2);
  KRSurfaceRelease(_cacheSurf);
  _tempSurf1 = _tempSurf2 = _cacheSurf = nullptr;
  _krConv1 = _krConv2 = nullptr;
}

void FluxelConvBufNode::generateConvolutionWeights(double* weights, int64_t taps) {
  for (int64_t i = 0; i < taps; ++i) weights[i] = 1.0;
}

std::optional<std::string> FluxelConvBufNode::finishingInstructionForSourceVar(const std::string& source) {
  const std::optional<std::string> feeding = inputCount() > 0 ? inputs()[0]->fragProgVariableName() : std::nullopt;
  const bool scalar = feeding && feeding->find('.') != std::string::npos;
  return foundation::format(scalar ? "MOV result.color, %s.r;" : "MOV result.color, %s;", source.c_str());
}

bool FluxelConvBufNode::isNoopWithPassthruInputPtr(FluxelInput** passthru) {
  FluxelInput* in = inputCount() > 0 ? inputs()[0].get() : nullptr;
  FluxelParameter* length = parameterAtIndex(lengthParameterIndex());
  bool noop = false;
  if (!in || !in->isConnected()) {
    noop = true;
  } else if (length && length->isConnected() && length->input()->connectedNode() &&
             !length->input()->connectedNode()->outputsFloat()) {
    noop = false;  // the length is only known per render
  } else {
    noop = length && length->floatValue() == 0.0f;
  }
  setIsNoOp(noop);
  if (passthru && noop) *passthru = in;
  setTypeTo(in && in->connectionIsScalar() ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
  return isNoOp();
}

void FluxelConvBufNode::copyTextIntoBuffer(const std::optional<std::string>& text, char* buffer, size_t size) {
  if (!text || !buffer || size == 0) return;
  std::snprintf(buffer, size, "%s", text->c_str());
}

bool FluxelConvBufNode::renderConstantInput(FluxelKRSurfaceRequester* session) {
  KRRGBA color = KRZeroRGBA;
  if (!session->getConstantRGBAValueForInputAtIndex(&color, 0)) return false;
  KRSurfaceRef output = session->outputKRSurface();
  KRSurfaceClearRegion(output, KRSurfaceGetBounds(output), color);
  return true;
}

KRSurfaceRef FluxelConvBufNode::runConvolverPass(KRConvolverRef convolver, KRTextureRef source, double rotation,
                                                 int32_t width, KRSurfaceRef first, KRSurfaceRef second,
                                                 KRError* err) {
  KRConvolverSetSourceTexture(convolver, source);
  KRConvolverSetSampleRotation(convolver, rotation);
  KRErrorClear(err);
  int32_t status = 0;
  KRSurfaceRef result = KRConvolverRender1DWithWidthUsingSurfaces(convolver, width, first, second, &status, err);
  KRConvolverSetSourceTexture(convolver, nullptr);
  return result;
}

KRConvolverRef FluxelConvBufNode::createConvolver(FluxelKRSurfaceRequester* session) {
  KRError err{};
  KRConvolverRef convolver = KRConvolverCreate(&err);
  if (!convolver) {
    foundation::logMessage("** failed to create convolver (%i: %s)", int(err.code),
                           err.description ? err.description : "");
    failRender(session, err.code, err.description ? err.description : "failed to create convolver");
  }
  KRErrorClear(&err);
  return convolver;
}

void FluxelConvBufNode::failRender(FluxelKRSurfaceRequester* session, int32_t code, const std::string& message) {
  if (!session) return;
  if (KRSurfaceRef output = session->outputKRSurface())
    KRSurfaceClearRegion(output, KRSurfaceGetBounds(output), KRZeroRGBA);
  session->setRenderingFailed(code, message);
}

KRSurfaceRef FluxelConvBufNode::ensureSurface(KRSurfaceRef& surface, int32_t width, int32_t height,
                                              uint32_t pixelFormat) {
  if (surface && KRSurfaceMatchesSize(surface, KRMakeSize(width, height))) return surface;
  KRSurfaceRelease(surface);
  surface = KRSurfaceCreate(width, height, pixelFormat, nullptr);
  return surface;
}

bool FluxelConvBufNode::copyInterpolated(KRSurfaceRef surface, KRTextureRef texture) {
  // The sampling is set on the draw's texture slot: the texture itself (a
  // pass result or the host's image, maybe shared with other renderers) is
  // left as it is.
  KRTextureRef units[kKRTextureUnitCount] = {texture};
  KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(units, kKRTextureUnitCount);
  if (!array) return false;
  KRTextureArraySetSamplingAt(array, 0, kKRSamplingLinear);
  KRDrawContextRef context = KRDrawContextCreate();
  KRDrawContextSetTextureArray(context, array);
  KRDrawContextSetFlags(context, kKRDrawFlag_ReplaceContents);
  KRTextureArrayRelease(array);
  const bool copied = KRSurfaceCopyTexture(surface, nullptr, context);
  KRDrawContextRelease(context);
  return copied;
}

double FluxelConvBufNode::sanitized(double value, double low, double high) {
  if (std::isnan(value)) value = 0;
  return std::clamp(value, low, high);
}
