#include "nodes/operators/FluxelHistogramReadback.h"

#include <algorithm>
#include <string>

#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelRenderKeys.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRHistogram.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"

FluxelHistogramReadback::~FluxelHistogramReadback() { KRPixelBufferRelease(readback_); }

bool FluxelHistogramReadback::monitoringOffered(const FluxelKRSurfaceRequester& requester) {
  const auto& keys = requester.acceptedRenderSideBusKeys();
  return keys && std::find(keys->begin(), keys->end(), std::string(kFluxelRenderDataKey_SideBusMonitoring)) != keys->end();
}

void FluxelHistogramReadback::drawOwnPass(FluxelKRSurfaceRequester& requester, KRTextureRef texture, FluxelTree* owner) {
  KRSurfaceRef out = requester.outputKRSurface();
  if (!out || !owner) return;
  const std::string program = owner->arbFragProgRepresentation();
  if (texture && !KRSurfaceMatchesSize(out, KRTextureGetSize(texture))) KRTextureSetSampling(texture, kKRSamplingLinear);
  KRPoolRef pool = KRPoolCreateForThread();  // the draw context is autoreleased into it
  KRDrawContextRef context = texture ? KRDrawContextWithTexturesAndCount(nullptr, &texture, 1) : nullptr;
  if (!context) {
    context = KRDrawContextCreate();
    KRAutorelease(context);
  }
  KRShaderRef shader = KRShaderCreateWithString(program.c_str(), program.size(), 1, 0, nullptr);
  KRDrawContextSetShader(context, shader);
  KRSurfaceCopyTexture(out, nullptr, context);
  KRShaderRelease(shader);
  KRPoolRelease(pool);
}

KRPixelBufferRef FluxelHistogramReadback::bufferForSize(int32_t width, int32_t height) {
  if (readback_ && (KRPixelBufferGetWidth(readback_) != width || KRPixelBufferGetHeight(readback_) != height)) {
    KRPixelBufferRelease(readback_);
    readback_ = nullptr;
  }
  if (!readback_) readback_ = KRPixelBufferCreate(nullptr, width, height, kKRPixelFormat_RGBA8, nullptr);
  return readback_;
}

void FluxelHistogramReadback::publish(FluxelKRSurfaceRequester& requester, KRTextureRef texture, const char* caller) {
  if (!texture || !monitoringOffered(requester)) return;
  const int32_t w = KRTextureGetWidth(texture), h = KRTextureGetHeight(texture);
  KRPixelBufferRef buffer = bufferForSize(w, h);
  if (!buffer) return;
  KRError err{};
  if (!KRTextureCopyContentsIntoPixelBuffer(texture, buffer, &err)) {
    foundation::logMessage("** %s: failed (%i, %s)", caller, int(err.code), err.description ? err.description : "");
    KRErrorClear(&err);
    return;
  }
  size_t rowBytes = 0;
  const void* base = KRPixelBufferLockPixels(buffer, &rowBytes);
  if (!base) return;
  foundation::Data histogram(kHistogramBytes, 0);
  const bool counted = KRImageCalcHistogram_RGBA_int8(w, h, base, rowBytes, reinterpret_cast<uint32_t*>(histogram.data()));
  KRPixelBufferUnlockPixels(buffer);
  if (counted) requester.setRenderSideBusObjectForKey(foundation::Value(std::move(histogram)), kFluxelRenderDataKey_SideBusMonitoring);
}
