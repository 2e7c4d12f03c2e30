/*
 * Renders a node's program into the output surface and, in a separate step, reads a texture back
 * and counts its channel values for the viewer. drawOwnPass finds its textures through
 * texturesByUnit and keeps nothing in the object. publish stops early when the render does not
 * offer the monitoring key, then copies, locks, counts, unlocks and hands over in that order. The
 * one lasting state is readback_, which bufferForSize creates and replaces and the destructor
 * releases.
 */
#include "nodes/operators/FluxelHistogramReadback.h"

#include <algorithm>
#include <string>

#include "engine/FluxelInput.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelRenderKeys.h"
#include "engine/FluxelTextureSourceNode.h"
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

std::array<KRTextureRef, kKRTextureUnitCount> FluxelHistogramReadback::texturesByUnit(
    const FluxelKRSurfaceRequester& requester, const FluxelNode& node) {
  std::array<KRTextureRef, kKRTextureUnitCount> units{};
  const std::vector<FluxelInput*> inputs = node.inputsIncludingParameters();
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Image k (a host image or another pass's result) is sampled from unit k - 1.
    const auto* source = dynamic_cast<const FluxelTextureSourceNode*>(inputs[i]->connectedNode());
    const int32_t unit = source ? source->indexOfSourceImage() - 1 : -1;
    // Source image 3 lands at unit 2, and -1 means the input has no texture source. If several
    // inputs sample one image, the first texture found stays.
    if (unit < 0 || unit >= kKRTextureUnitCount || units[size_t(unit)]) continue;
    // The requester is indexed by position in the node's input list, not by texture unit.
    units[size_t(unit)] = requester.inputKRTextureAtIndex(int64_t(i));
  }
  return units;
}

void FluxelHistogramReadback::drawOwnPass(FluxelKRSurfaceRequester& requester, FluxelNode& node) {
  KRSurfaceRef out = requester.outputKRSurface();
  FluxelTree* owner = node.owner();
  if (!out || !owner) return;
  const std::string program = owner->arbFragProgRepresentation();
  // Every unit the program samples is bound: input 0 and the passes or
  // images that drive parameters per pixel.
  std::array<KRTextureRef, kKRTextureUnitCount> units = texturesByUnit(requester, node);
  // Unit 0 falls back to the node's first input when no source has filled it.
  if (!units[0]) units[0] = requester.inputKRTextureAtIndex(0);
  int32_t count = 0;
  for (int32_t u = 0; u < kKRTextureUnitCount; ++u) {
    if (!units[size_t(u)]) continue;
    // count is the highest bound unit plus one, not the number of textures: units 0 and 2 give 3,
    // with an empty entry at 1.
    count = u + 1;
    if (!KRSurfaceMatchesSize(out, KRTextureGetSize(units[size_t(u)])))
      KRTextureSetSampling(units[size_t(u)], kKRSamplingLinear);
  }
  KRPoolRef pool = KRPoolCreateForThread();  // the draw context is autoreleased into it
  KRDrawContextRef context = count ? KRDrawContextWithTexturesAndCount(nullptr, units.data(), count) : nullptr;
  if (!context) {
    // With no texture to bind, or if the textured context could not be made, a plain one is
    // created and autoreleased, so the pool disposes of either kind.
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
  // A buffer of another size is released and cleared before a new one is made, so a failed
  // creation leaves null and not a stale buffer.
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
    // Cleared only after the log line, which still reads err.description.
    KRErrorClear(&err);
    return;
  }
  size_t rowBytes = 0;
  const void* base = KRPixelBufferLockPixels(buffer, &rowBytes);
  if (!base) return;
  foundation::Data histogram(kHistogramBytes, 0);
  const bool counted = KRImageCalcHistogram_RGBA_int8(w, h, base, rowBytes, reinterpret_cast<uint32_t*>(histogram.data()));
  // Unlocked whether or not the count succeeded; a failed count publishes nothing.
  KRPixelBufferUnlockPixels(buffer);
  if (counted) requester.setRenderSideBusObjectForKey(foundation::Value(std::move(histogram)), kFluxelRenderDataKey_SideBusMonitoring);
}
