/*
 * Renders a quad several times at sub-pixel shifts and averages the results, and holds the quad
 * and draw-context helpers that go with it. The path runs from a quality to a sample count, to a
 * table of offsets, to one draw callback per offset, and ends with the finished accumulator's
 * surface. The accumulator and the solid-colour shader are made on first use and kept in the node,
 * so renders of one node share them as mutable state.
 */
#include "nodes/buffered/FluxelAABufNode.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelParameter.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRStockShaders.h"
#include "platform/kiron/KRTextureArray.h"
#include "platform/kiron/KRTransform3D.h"

// The offsets average (0.5, 0.5), so once 0.5 is subtracted the four shifts cancel out and the
// averaged image stays in place.
const float kFSAA_JitterValues_4samples[4][2] = {{0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};

const FluxelNodeClass& FluxelAABufNode::classDescriptor() {
  // Built once, on the first call; asking the parent for its descriptor here makes sure that one
  // exists first.
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelAABufNode>(
      "FluxelAABufNode", &FluxelNode::classDescriptor(), {.requiresBufferedRendering = true}, nullptr);
  return k;
}

FluxelAABufNode::~FluxelAABufNode() {
  KRAccumulatorRelease(_acc);
  KRShaderRelease(solidShader_);
}

// The position in this list is the quality index, so reordering the items would change what
// sampleCountForQuality gives for each.
std::vector<std::string> FluxelAABufNode::_antialiasingItems() {
  return {"Off (fastest)", "Low", "High", "Best (slowest)"};
}

void FluxelAABufNode::_createJitterValuesInArray(float (*values)[2], int64_t n) {
  if (!values || n <= 0) return;
  if (n == 4) {
    for (int i = 0; i < 4; ++i) {
      values[i][0] = kFSAA_JitterValues_4samples[i][0];
      values[i][1] = kFSAA_JitterValues_4samples[i][1];
    }
    return;
  }
  double y = 0.5 / double(n);
  const double step = 1.0 / double(n);
  for (int64_t i = 0; i < n; ++i) {
    // Mirrors the bits of i about the binary point: the lowest bit adds 1/2, the next 1/4, and so
    // on. With n = 16 and i = 6 (binary 110), x = 0.25 + 0.125 = 0.375 and y = 6.5 / 16 = 0.40625.
    uint32_t bits = uint32_t(uint64_t(i) & 0xffffffffu);
    double x = 0, weight = 0.5;
    for (; bits; bits >>= 1, weight *= 0.5)
      if (bits & 1u) x += weight;
    values[i][0] = float(x);
    values[i][1] = float(y);
    y += step;
  }
}

int64_t FluxelAABufNode::sampleCountForQuality(int64_t quality) {
  // Quality 0 also gets 4 samples here, so a caller that wants a single plain draw must not go
  // through renderSamples.
  return quality == 3 ? 64 : quality == 2 ? 16 : 4;
}

KRAccumulatorRef FluxelAABufNode::createAccumulator(KRSize size, KRError* err) {
  return KRAccumulatorCreateWithSize(size, 0, 0, err);
}

KRSurfaceRef FluxelAABufNode::renderSamples(int64_t quality, KRSize size, FluxelKRSurfaceRequester*,
                                            const char* operation, const SampleDraw& draw) {
  const int64_t n = sampleCountForQuality(quality);
  std::unique_ptr<float[][2]> offsets(new float[static_cast<size_t>(n)][2]);
  _createJitterValuesInArray(offsets.get(), n);
  if (!_acc || !KRAccumulatorMatchesSize(_acc, size)) {
    KRAccumulatorRelease(_acc);
    KRError err{};
    // Assigning the result directly replaces the released handle even on failure; the null it then
    // leaves makes the next render try again.
    _acc = createAccumulator(size, &err);
    if (!_acc) {
      foundation::logMessage("*** %s: accumulator creation failed: %i / %s", operation, int(err.code),
                             err.description ? err.description : "");
      KRErrorClear(&err);
      return nullptr;
    }
    KRErrorClear(&err);
  }
  if (!KRAccumulatorSetNumberOfSamples(_acc, int32_t(n)) || !KRAccumulatorStartAccumulation(_acc, 0)) return nullptr;
  // Subtracting 0.5 centres the shifts on the pixel: the first of 4 samples, (0.375, 0.25),
  // becomes (-0.125, -0.25). A failed draw ends the loop, but the started accumulation is still
  // finished.
  for (int64_t i = 0; i < n; ++i)
    if (!draw(_acc, double(offsets[size_t(i)][0] - 0.5f), double(offsets[size_t(i)][1] - 0.5f))) break;
  return KRAccumulatorFinishAccumulation(_acc);
}

KRSurfaceRef FluxelAABufNode::_renderAntialiasedXYUVQuad(const KRVertexXYUV* quad, KRDrawContextRef context,
                                                         int64_t quality, KRSize surfaceSize,
                                                         FluxelKRSurfaceRequester* session) {
  if (!quad || !context) return nullptr;
  return renderSamples(
      quality, surfaceSize, session,
      "-[FluxelAABufNode _renderAntialiasedXYUVQuad:drawContext:quality:surfaceSize:renderer:]",
      [&](KRAccumulatorRef accumulator, double dx, double dy) {
        // Each sample starts from the untouched corners, so shifts don't add up from one sample to
        // the next. Only x and y move; the texture coordinates stay with their corners.
        KRVertexXYUV shifted[4];
        for (int k = 0; k < 4; ++k) {
          shifted[k] = quad[k];
          shifted[k].x = float(double(quad[k].x) + dx);
          shifted[k].y = float(double(quad[k].y) + dy);
        }
        return KRAccumulatorAccumulateTexturedQuad(accumulator, shifted, nullptr, context) != 0;
      });
}

double FluxelAABufNode::finiteParam(int64_t index) const {
  const double v = getValueForFloatParamAtIndex(index);
  if (std::isfinite(v)) return v;
  const FluxelParameter* p = parameterAtIndex(index);
  // An index without a parameter falls back to 0.
  return p ? p->defaultValue() : 0.0;
}

int64_t FluxelAABufNode::selectedIndex(int64_t index) const {
  const FluxelParameter* p = parameterAtIndex(index);
  return p ? p->indexOfSelectedItem() : 0;
}

void FluxelAABufNode::rotateQuadCorners(KRVertexXYUV* quad, double degrees) {
  const double x = quad[0].x, y = quad[0].y;
  // Corners 0 and 2 must be diagonally opposite, as the centre is their midpoint: (0, 0) and (4,
  // 2) give (2, 1), and a turn of 180 degrees swaps them.
  const double w = double(quad[2].x) - x, h = double(quad[2].y) - y;
  const double cx = w / 2 + x, cy = h / 2 + y;
  KRTransform3DRef t = KRTransform3DCreate();
  // The centre goes to the origin, the turn is made there, and the centre goes back; without the
  // two moves the quad would swing about the origin. The factor is pi / 180, for radians.
  KRTransform3DConcatTranslate(t, -cx, -cy, 0);
  KRTransform3DConcatRotate(t, degrees * 0.017453292519943295, 0, 0, 1);
  KRTransform3DConcatTranslate(t, cx, cy, 0);
  for (int k = 0; k < 4; ++k) {
    double v[4] = {quad[k].x, quad[k].y, 0, 1};
    KRTransform3DTransformVector(t, v);
    quad[k].x = float(v[0]);
    quad[k].y = float(v[1]);
  }
  KRTransform3DRelease(t);
}

bool FluxelAABufNode::fillQuad(KRSurfaceRef surface, const KRVertexXYUV* quad, KRRGBA color, uint32_t flags,
                               KRDrawContextRef transforms) {
  KRDrawContextRef context = createSolidContext(color, flags, transforms);
  if (!context) return false;
  // The result is held so that the context is released whether or not the draw worked.
  const bool ok = KRSurfaceDrawPrimitive(surface, kKRPrimitive_Quads, quad, 4, 0, context);
  KRDrawContextRelease(context);
  return ok;
}

KRDrawContextRef FluxelAABufNode::createSolidContext(KRRGBA color, uint32_t flags, KRDrawContextRef transforms) {
  if (!solidShader_) {
    KRError err{};
    solidShader_ = KRCreateShader_SolidColor(&err);
    if (!solidShader_)
      foundation::logMessage("** %s: no solid-colour shader: %i / %s", nodeClass().className().c_str(),
                             int(err.code), err.description ? err.description : "");
    // Cleared only after the log has read the description. A failed creation leaves the member
    // null, so a later call tries again.
    KRErrorClear(&err);
    if (!solidShader_) return nullptr;
  }
  // The shader is shared by every context made here, so its colour has to be set anew on each
  // call.
  KRShaderSetParameter(solidShader_, 0, color.r, color.g, color.b, color.a);
  KRDrawContextRef context = KRDrawContextCreate();
  KRDrawContextSetShader(context, solidShader_);
  KRDrawContextSetFlags(context, flags);
  if (transforms) {
    KRDrawContextSetModelViewTransform(context, KRDrawContextGetModelViewTransform(transforms));
    KRDrawContextSetProjectionTransform(context, KRDrawContextGetProjectionTransform(transforms));
  }
  return context;
}

KRDrawContextRef FluxelAABufNode::interpolatingContext(KRTextureRef texture) {
  if (!texture) return nullptr;
  KRTextureArrayRef array = KRTextureArrayCreateWithTexture(texture);
  if (!array) return nullptr;
  // Linear sampling blends neighbouring texels where the transformed quad puts pixel centres
  // between them.
  KRTextureArraySetSamplingAt(array, 0, kKRSamplingLinear);
  KRDrawContextRef context = KRDrawContextCreate();
  KRDrawContextSetTextureArray(context, array);
  KRTextureArrayRelease(array);
  return context;
}
