// Sums of textures on the GPU.
#include "platform/kiron/KRAccumulator.h"

#include <cmath>
#include <string>

#include "platform/kiron/DrawContext.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/Shader.h"
#include "platform/kiron/Surface.h"
#include "platform/kiron/Texture.h"

using namespace kiron;

namespace {

// Averages textures by additive drawing into one float surface, each contribution scaled by 1/n so
// the running sum ends as the mean. The C functions turn handles into the Accumulator behind them,
// check arguments and take GPU access, and the class does the drawing. A run goes through the
// count, start, some adds and finish, and a running flag makes adds outside a run fail. Whole
// textures pass through the small fragment program below, while quads are drawn with the caller's
// own context and get their scale from the blend. The sum surface is shared with the caller after
// finish, and its reference count decides whether the next start may reuse it.
const char kScaleProgram[] =
    "!!ARBfp1.0\n"
    "TEMP c;\n"
    "TEX c, fragment.texcoord[0], texture[0], RECT;\n"
    "MUL result.color, c, program.local[0];\n"
    "END\n";

// Owns one reference to the scaling shader for its whole life and one to the sum surface from the
// first start onwards. The surface is made lazily, so an accumulator that never runs costs no
// float surface.
class Accumulator {
 public:
  Accumulator(int32_t width, int32_t height) : width_(width), height_(height) {
    KRError err{};
    scale_ = KRShaderCreateWithString(kScaleProgram, sizeof(kScaleProgram) - 1, kKRShaderFormat_ARBFragmentProgram,
                                      0, &err);
    // The text and code are copied out before KRErrorClear, because the record's description must
    // not be read after it is cleared. The same order is kept in start.
    std::string message = err.description ? err.description : "accumulator program rejected";
    int32_t code = err.code;
    KRErrorClear(&err);
    if (!scale_) fail(code ? code : kKRError_ProgramCompile, message);
  }
  // A caller who still holds a finished sum keeps it alive through the reference that finish gave
  // out; just the accumulator's own is dropped here.
  ~Accumulator() {
    KRSurfaceRelease(sum_);
    KRShaderRelease(scale_);
  }

  // Compares with the whole-number size kept at creation, so a fractional size does not match: one
  // created with 640.5 is 640 wide and answers false for 640.5.
  bool matches(KRSize size) const { return size.width == width_ && size.height == height_; }
  // The count is read by start for whole textures and at each addQuad for quads, so set it before
  // start to give both the same weight. A rejected value leaves the previous count in place.
  void setCount(int32_t n) {
    require(n >= 1, "sample count below 1");
    count_ = n;
  }
  // Prepares a cleared sum and the 1/n weight. Calling it again in the middle of a run discards
  // what was added so far.
  void start() {
    // The sum of the last run is reused once its caller has released it.
    if (sum_ && reinterpret_cast<_KRUnknownOpaqueRef*>(sum_)->refCount > 1) {
      KRSurfaceRelease(sum_);
      sum_ = nullptr;
    }
    if (!sum_) {
      KRError err{};
      sum_ = KRSurfaceCreate(width_, height_, kKRPixelFormat_RGBAFloat, &err);
      std::string message = err.description ? err.description : "no accumulation surface";
      int32_t code = err.code;
      KRErrorClear(&err);
      if (!sum_) fail(code ? code : kKRError_InvalidArgument, message);
      ++created_;
    }
    KRSurfaceClear(sum_, KRZeroRGBA);
    // With a count of 4 the weight is 0.25, set for alpha as well as for the colours, so four
    // textures of alpha 1 sum to alpha 1.
    const double w = 1.0 / count_;
    KRShaderSetParameter(scale_, 0, w, w, w, w);
    running_ = true;
  }
  // Builds the draw request by hand from the sum's target, the scaling program and the texture on
  // unit 0.
  void add(KRTextureRef texture) {
    require(running_, "accumulation not started");
    require(handleCast<_KRTexture>(texture) != nullptr, "invalid texture");
    Surface& s = implOf<_KRSurface>(sum_, "surface");
    DrawRequest r = s.request();
    Shader& sh = implOf<_KRShader>(scale_, "shader");
    r.fragmentProgram = sh.program();
    r.parameters = sh.parameters();
    r.parameterCount = sh.parameterCount();
    r.units[0] = bindingOf(texture, kKRSamplingNearest);
    // Drawing from a texture into itself gives undefined results in OpenGL, so the sum is refused
    // as its own input.
    require(r.units[0].texture != KRTextureGetGLName(s.texture()), "cannot accumulate the sum itself");
    KRVertexXYUV quad[4];
    // The quad covers the whole sum and its texture coordinates span the unit rectangle, whatever
    // the texture's size; this is what stretches a texture of another size.
    KRSetQuadVerticesXYUV(quad, s.region(), KRUnitRect);
    r.vertices = quad;
    r.vertexCount = 4;
    r.primitive = kKRPrimitive_Quads;
    r.blend = BlendMode::Add;
    GPUAccessLock::shared().resources().draw(r);
  }
  // A null texture is allowed here, unlike in add, since the context may bring its own. The
  // scaling shader is not used, as the context's shader takes its place; the weight travels with
  // the blend mode instead.
  void addQuad(const KRVertexXYUV* quad, KRTextureRef texture, DrawContext& context) {
    require(running_, "accumulation not started");
    require(!texture || handleCast<_KRTexture>(texture), "invalid texture");
    const BlendMode add = BlendMode::AddWeighted;
    drawWithContext(implOf<_KRSurface>(sum_, "surface"), context, kKRPrimitive_Quads, quad, 4, texture, &add,
                    float(1.0 / count_));
  }
  // Ends the run, so a second call without a new start answers null and further adds fail. The
  // accumulator keeps its own reference beside the one returned.
  KRSurfaceRef finish() {
    if (!running_) return nullptr;
    running_ = false;
    return KRSurfaceRetain(sum_);
  }
  int64_t created() const { return created_; }

 private:
  int32_t width_, height_;
  int32_t count_ = 1;
  bool running_ = false;
  KRShaderRef scale_ = nullptr;
  KRSurfaceRef sum_ = nullptr;
  int64_t created_ = 0;
};

}  // namespace

// The head comes first so that a handle can be viewed as the common reference header, the way
// start reads a surface's count.
struct _KRAccumulator {
  _KRUnknownOpaqueRef head;
  Accumulator* impl;
  static const char* typeID() { return KRAccumulatorTypeID(); }
};
static_assert(offsetof(_KRAccumulator, impl) == 176, "handle fields follow the 176-byte head");

extern "C" {

const char* KRAccumulatorTypeID(void) { return "KRAccumulator"; }

KRAccumulatorRef KRAccumulatorCreateWithSize(KRSize size, uint32_t, uint32_t, KRError* err) {
  return guarded<KRAccumulatorRef>("KRAccumulatorCreateWithSize", err, nullptr, [&] {
    // The finite and range checks must come before the conversion below, because converting an
    // out-of-range double to int32_t is undefined.
    require(std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 && size.height >= 1 &&
                size.width <= 65536 && size.height <= 65536,
            "invalid accumulator size");
    const int32_t w = int32_t(size.width), h = int32_t(size.height);
    requireImageSize(w, h);
    // Access is taken before the constructor runs, since that creates the shader.
    GPUAccessScope access("KRAccumulatorCreateWithSize");
    return makeHandle<_KRAccumulator>(new Accumulator(w, h));
  });
}

KRAccumulatorRef KRAccumulatorRetain(KRAccumulatorRef accumulator) {
  return static_cast<KRAccumulatorRef>(retainHandle<_KRAccumulator>(accumulator));
}

void KRAccumulatorRelease(KRAccumulatorRef accumulator) {
  guardedVoid("KRAccumulatorRelease", nullptr, [&] { releaseHandle<_KRAccumulator>(accumulator); });
}

// An invalid handle answers false instead of reporting an error.
KRBool KRAccumulatorMatchesSize(KRAccumulatorRef accumulator, KRSize size) {
  _KRAccumulator* h = handleCast<_KRAccumulator>(accumulator);
  return h && h->impl->matches(size) ? KRTrue : KRFalse;
}

KRSuccess KRAccumulatorSetNumberOfSamples(KRAccumulatorRef accumulator, int32_t count) {
  return guarded<KRSuccess>("KRAccumulatorSetNumberOfSamples", nullptr, KRFalse, [&] {
    implOf<_KRAccumulator>(accumulator, "accumulator").setCount(count);
    return KRTrue;
  });
}

KRSuccess KRAccumulatorStartAccumulation(KRAccumulatorRef accumulator, uint32_t) {
  return guarded<KRSuccess>("KRAccumulatorStartAccumulation", nullptr, KRFalse, [&] {
    Accumulator& a = implOf<_KRAccumulator>(accumulator, "accumulator");
    GPUAccessScope access("KRAccumulatorStartAccumulation");
    a.start();
    return KRTrue;
  });
}

KRSuccess KRAccumulatorAccumulateTexture(KRAccumulatorRef accumulator, KRTextureRef texture) {
  return guarded<KRSuccess>("KRAccumulatorAccumulateTexture", nullptr, KRFalse, [&] {
    Accumulator& a = implOf<_KRAccumulator>(accumulator, "accumulator");
    GPUAccessScope access("KRAccumulatorAccumulateTexture");
    a.add(texture);
    return KRTrue;
  });
}

KRSuccess KRAccumulatorAccumulateTexturedQuad(KRAccumulatorRef accumulator, const KRVertexXYUV* quad,
                                              KRTextureRef texture, KRDrawContextRef context) {
  return guarded<KRSuccess>("KRAccumulatorAccumulateTexturedQuad", nullptr, KRFalse, [&] {
    Accumulator& a = implOf<_KRAccumulator>(accumulator, "accumulator");
    DrawContext& c = implOf<_KRDrawContext>(context, "draw context");
    require(quad != nullptr, "no quad");
    // All four corners are checked before GPU access is taken, so a bad quad leaves the sum
    // untouched.
    for (int i = 0; i < 4; ++i)
      require(std::isfinite(quad[i].x) && std::isfinite(quad[i].y) && std::isfinite(quad[i].u) &&
                  std::isfinite(quad[i].v),
              "vertices are not finite");
    GPUAccessScope access("KRAccumulatorAccumulateTexturedQuad");
    a.addQuad(quad, texture, c);
    return KRTrue;
  });
}

// No GPU access is taken, as finish just changes the flag and a reference count.
KRSurfaceRef KRAccumulatorFinishAccumulation(KRAccumulatorRef accumulator) {
  return guarded<KRSurfaceRef>("KRAccumulatorFinishAccumulation", nullptr, nullptr, [&] {
    return implOf<_KRAccumulator>(accumulator, "accumulator").finish();
  });
}

int64_t KRAccumulatorGetSurfaceCreationCount(KRAccumulatorRef accumulator) {
  _KRAccumulator* h = handleCast<_KRAccumulator>(accumulator);
  return h ? h->impl->created() : 0;
}

}  // extern "C"
