// C face and implementation of the convolver: program text per chunk of
// taps, weights and direction as program parameters, draws through the
// layer's own surfaces, shaders and draw contexts.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/kiron/KRConvolver.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/Handles.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"

using namespace kiron;

namespace {

// Convolves a texture along a line by generating ARB fragment programs that sample, weight and
// combine a limited number of taps each. A render asks the callbacks for weights and program text,
// splits the kernel into chunks, rebuilds the cached programs if needed, then draws the chunks in
// order. Each later chunk reads the previous one's output as a texture, so two surfaces take turns
// as target. Weights and direction go in as parameters and can change without a rebuild, while tap
// offsets are written into the text. The C functions at the end unwrap the handle and forward to
// the Convolver, and these two counters are shared by all convolvers.
std::atomic<uint64_t> g_renderCount{0};
std::atomic<uint64_t> g_programBuildCount{0};

constexpr size_t kCombinerBufferSize = 64;
constexpr size_t kFinisherBufferSize = 512;
// Must stay the name of the accumulating TEMP in programText: it is given to the finisher callback
// and used in the default finisher.
constexpr const char* kSourceVariable = "acc";

// Taps one program can hold under the implementation's fragment-program
// limits (queried once; the context is shared by all threads).
int32_t tapsAllowedByImplementation(bool combined) {
  struct Limits {
    GLint instructions = 0, alu = 0, tex = 0, indirections = 0, locals = 0;
  };
  // The queries run on the first call and need the GL context then, so callers take GPU access
  // before they get here.
  static const Limits limits = [] {
    Limits l;
    // Takes the smaller of the general and the native limit, and ignores one that is zero or
    // negative. The caller treats a result of 0 or less as no known limit.
    auto query = [](GLenum plain, GLenum native) {
      GLint a = 0, b = 0;
      glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, plain, &a);
      glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, native, &b);
      if (a <= 0) return b;
      return b > 0 ? std::min(a, b) : a;
    };
    // Drains errors left by earlier GL calls; the loop after the queries does the same, so a query
    // the implementation rejects does not surface in a later error check.
    while (glGetError() != GL_NO_ERROR) {
    }
    l.instructions = query(GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    l.alu = query(GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
    l.tex = query(GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
    l.indirections = query(GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB);
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &l.locals);
    while (glGetError() != GL_NO_ERROR) {
    }
    return l;
  }();
  // Per tap: MAD (coordinate), TEX, MAD (or MUL and MIN/MAX). Per program:
  // the partial result's TEX and the finisher, with one to spare.
  const int32_t perTap = combined ? 4 : 3;
  int64_t taps = kKRConvolverMaxWidth;
  auto cap = [&](int64_t limit) {
    if (limit > 0) taps = std::min(taps, limit);
  };
  // With a limit of 1024 instructions a sum gets (1024 - 3) / 3 = 340 taps and a MIN or MAX kernel
  // (1024 - 3) / 4 = 255. The floor of 1 keeps the chunk division in render from dividing by zero.
  if (limits.instructions > 0) cap(std::max<int64_t>(1, (limits.instructions - 3) / perTap));
  // One less per tap than above, since the TEX is not an ALU instruction.
  if (limits.alu > 0) cap(std::max<int64_t>(1, (limits.alu - 3) / (perTap - 1)));
  if (limits.tex > 0) cap(std::max<int64_t>(1, limits.tex - 1));
  // Each tap samples at a coordinate just computed into c, so each counts as a further texture
  // indirection.
  if (limits.indirections > 0) cap(std::max<int64_t>(1, limits.indirections - 2));
  // Parameter 0 is the direction; four weights per further parameter.
  const int64_t locals = limits.locals > 0 ? std::min<int64_t>(limits.locals, KRShaderMaxParameterCount())
                                           : KRShaderMaxParameterCount();
  // For example, 24 parameters leave 23 for weights, which is 92 taps.
  cap(std::max<int64_t>(1, (locals - 1) * 4));
  return int32_t(taps);
}

// The text a callback wrote into a zeroed buffer (the last byte is never
// read as text, so an unterminated write stays bounded).
std::string textOf(const std::vector<char>& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size() - 1));
}

// Lets a callback end its text with a newline and still match MIN or MAX exactly; text of blanks
// alone becomes empty and selects the default.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Holds the settings between renders and the programs of the last build. The source texture and
// the shaders are held by reference; the surfaces belong to the caller and are not kept.
class Convolver {
 public:
  ~Convolver() {
    releasePrograms();
    KRTextureRelease(source_);
  }

  void setCallbacks(const KRConvolverCallbacks* callbacks, void* user) {
    if (callbacks)
      std::memcpy(&callbacks_, callbacks, sizeof callbacks_);
    else
      std::memset(&callbacks_, 0, sizeof callbacks_);
    user_ = user;
  }
  // Any mode other than linear falls back to nearest.
  void setSampling(int32_t mode) { sampling_ = mode == kKRSamplingLinear ? kKRSamplingLinear : kKRSamplingNearest; }
  void setNormalization(bool on) { normalize_ = on; }
  void setRotation(double degrees) { rotation_ = degrees; }
  // The new texture is retained before the old one is released, and setting the same texture again
  // changes no count.
  void setSource(KRTextureRef texture) {
    if (texture == source_) return;
    if (texture) KRTextureRetain(texture);
    KRTextureRelease(source_);
    source_ = texture;
  }
  // Negative values become 0, which means no limit of its own.
  void setMaxTaps(int32_t taps) { maxTaps_ = std::max(0, taps); }
  int32_t tapsPerProgram(bool combined) const {
    const int32_t limit = tapsAllowedByImplementation(combined);
    return maxTaps_ > 0 ? std::min(maxTaps_, limit) : limit;
  }
  // Reports the combiner of the last successful build, not of the current callbacks, so it is
  // false before the first render.
  bool combinedLast() const { return !combiner_.empty(); }

  // Validates, gathers weights and text, makes sure the programs fit, then draws one chunk after
  // another. The surface returned is one of the two passed in, without an extra reference.
  KRSurfaceRef render(KRConvolverRef self, int32_t width, KRSurfaceRef first, KRSurfaceRef second) {
    require(width >= 1, foundation::format("kernel width %i is below 1", int(width)));
    require(width <= kKRConvolverMaxWidth,
            foundation::format("kernel width %i is above %i", int(width), int(kKRConvolverMaxWidth)));
    require(KRRefIsOfType(first, KRSurfaceTypeID()), "no first surface");
    require(!second || KRRefIsOfType(second, KRSurfaceTypeID()), "the second surface is not a surface");
    // Chunks read one surface while writing the other, so they must differ.
    require(first != second, "the two surfaces are the same");
    require(KRRefIsOfType(source_, KRTextureTypeID()), "no source texture");
    require(source_ != KRSurfaceGetTexture(first) && (!second || source_ != KRSurfaceGetTexture(second)),
            "the source texture belongs to one of the target surfaces");
    GPUAccessScope access("KRConvolverRender1DWithWidthUsingSurfaces");

    // Weights, combiner and finisher of this render.
    std::vector<double> weights(size_t(width), 0.0);
    KRConvolverWeightsFunc weightsFn = nullptr;
    KRConvolverCombinerFunc combinerFn = nullptr;
    KRConvolverFinisherFunc finisherFn = nullptr;
    std::memcpy(&weightsFn, reinterpret_cast<const char*>(&callbacks_) + offsetof(KRConvolverCallbacks, weights),
                sizeof weightsFn);
    std::memcpy(&combinerFn, reinterpret_cast<const char*>(&callbacks_) + offsetof(KRConvolverCallbacks, combiner),
                sizeof combinerFn);
    std::memcpy(&finisherFn, reinterpret_cast<const char*>(&callbacks_) + offsetof(KRConvolverCallbacks, finisher),
                sizeof finisherFn);
    if (weightsFn)
      weightsFn(self, weights.data(), int64_t(width), user_);
    else
      std::fill(weights.begin(), weights.end(), 1.0);
    // Weights 1, 2, 1 become 0.25, 0.5, 0.25, whereas -1, 0, 1 sum to 0 and stay as they are,
    // which keeps derivative kernels usable.
    if (normalize_) {
      double sum = 0;
      for (double w : weights) sum += w;
      if (sum != 0 && std::isfinite(sum))
        for (double& w : weights) w /= sum;
    }
    std::vector<char> combinerBuffer(kCombinerBufferSize, 0);
    if (combinerFn) combinerFn(self, combinerBuffer.data(), combinerBuffer.size(), user_);
    const std::string combiner = trimmed(textOf(combinerBuffer));
    // The combiner text is pasted into the program as an instruction name, so nothing but these
    // two words may pass.
    require(combiner.empty() || combiner == "MIN" || combiner == "MAX",
            foundation::format("unsupported combiner instruction '%s'", combiner.c_str()));
    std::vector<char> finisherBuffer(kFinisherBufferSize, 0);
    if (finisherFn) finisherFn(self, finisherBuffer.data(), finisherBuffer.size(), kSourceVariable, nullptr, user_);
    std::string finisher = trimmed(textOf(finisherBuffer));
    if (finisher.empty()) finisher = foundation::format("MOV result.color, %s;", kSourceVariable);

    const int32_t perProgram = tapsPerProgram(!combiner.empty());
    // Rounds up: 10 taps at 4 per program give 3 chunks of 4, 4 and 2. buildProgramsIfNeeded
    // repeats this division, and both must agree because the loop below indexes programs_ by
    // chunk.
    const int32_t chunks = (width + perProgram - 1) / perProgram;
    if (chunks > 1 && !second)
      fail(kKRError_InvalidArgument,
           foundation::format("a kernel of %i taps needs a second surface (one program holds %i taps)", int(width),
                              int(perProgram)));

    // Comes before drawing so that a rejected program fails the render while both surfaces are
    // still untouched.
    buildProgramsIfNeeded(width, perProgram, combiner, finisher);

    const double radians = rotation_ * std::numbers::pi / 180.0;
    double dx = std::cos(radians), dy = std::sin(radians);
    // At 90 degrees the cosine comes out near 6e-17. Snapping it to 0 keeps taps exactly on the
    // axis and lets the exact comparisons below succeed.
    if (std::fabs(dx) < 1e-12) dx = 0;  // cos 90 is not quite 0 in doubles
    if (std::fabs(dy) < 1e-12) dy = 0;
    // Taps along an axis of a source as large as the targets land on texel
    // centres, where interpolation reads the texel itself: nearest sampling
    // gives the same values for less work.
    int32_t sampling = sampling_;
    const KRSize sourceSize = KRTextureGetSize(source_);
    const bool sameSize = KRSurfaceMatchesSize(first, sourceSize) && (!second || KRSurfaceMatchesSize(second, sourceSize));
    // With one component 0, the sum has magnitude 1 when the other is 1 or -1, so this accepts 0,
    // 90, 180 and 270 degrees.
    if (sameSize && (dx == 0 || dy == 0) && std::fabs(dx + dy) == 1) sampling = kKRSamplingNearest;
    KRSurfaceRef previous = nullptr;
    for (int32_t c = 0; c < chunks; ++c) {
      // The last chunk lands in the second surface when there is one.
      const bool intoSecond = second && ((chunks - 1 - c) % 2 == 0);
      KRSurfaceRef target = intoSecond ? second : first;
      KRShaderRef shader = programs_[size_t(c)];
      // Set again at each render, because the cached programs may still carry the direction and
      // weights of an earlier one.
      KRShaderSetParameter(shader, 0, dx, dy, 0, 0);
      const int32_t begin = c * perProgram, count = std::min(perProgram, width - begin);
      // Packs four weights to a parameter, starting at parameter 1. A chunk of 6 taps fills two,
      // the second ending in two zeros; the order must match the component chosen in programText.
      for (int32_t p = 0; p < (count + 3) / 4; ++p) {
        float w[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < 4 && p * 4 + k < count; ++k) w[k] = float(weights[size_t(begin + p * 4 + k)]);
        KRShaderSetParameterf(shader, 1 + p, w);
      }
      // The first chunk has no partial result, and its program does not sample unit 1.
      KRTextureRef units[kKRTextureUnitCount] = {source_, previous ? KRSurfaceGetTexture(previous) : nullptr};
      KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(units, kKRTextureUnitCount);
      if (!array) fail(kKRError_Internal, "no texture array");
      KRTextureArraySetSamplingAt(array, 0, sampling);
      // The partial result is read texel for texel; linear sampling has no use here even when the
      // source is interpolated.
      KRTextureArraySetSamplingAt(array, 1, kKRSamplingNearest);
      KRDrawContextRef context = KRDrawContextCreate();
      KRDrawContextSetTextureArray(context, array);
      KRDrawContextSetShader(context, shader);
      // Earlier taps arrive through unit 1 and not by blending, so the target's old pixels must
      // not mix into the output.
      KRDrawContextSetFlags(context, kKRDrawFlag_ReplaceContents);
      KRTextureArrayRelease(array);
      const bool drawn = KRSurfaceCopyTexture(target, nullptr, context);
      // Released before the result is tested, so a failed draw does not leak the context.
      KRDrawContextRelease(context);
      if (!drawn) fail(kKRError_GL, foundation::format("drawing chunk %i of %i failed", int(c + 1), int(chunks)));
      previous = target;
    }
    // Counts completed renders; one that fails on the way is left out.
    ++g_renderCount;
    return previous;
  }

 private:
  void releasePrograms() {
    if (programs_.empty()) return;
    for (KRShaderRef s : programs_) KRShaderRelease(s);
    programs_.clear();
  }

  // Keeps the programs when the four values they were generated from are unchanged, and otherwise
  // replaces the whole set with one program per chunk, in chunk order.
  void buildProgramsIfNeeded(int32_t width, int32_t perProgram, const std::string& combiner,
                             const std::string& finisher) {
    // The width is part of the key because the centre, and with it each offset in the text,
    // depends on it.
    if (!programs_.empty() && width == width_ && perProgram == perProgram_ && combiner == combiner_ &&
        finisher == finisher_)
      return;
    releasePrograms();
    width_ = 0;
    const int32_t chunks = (width + perProgram - 1) / perProgram;
    for (int32_t c = 0; c < chunks; ++c) {
      const int32_t begin = c * perProgram, count = std::min(perProgram, width - begin);
      const std::string text = programText(width, begin, count, c > 0, c == chunks - 1, combiner, finisher);
      KRError err{};
      KRShaderRef shader = KRShaderCreateWithString(text.c_str(), text.size(), kKRShaderFormat_ARBFragmentProgram, 0,
                                                    &err);
      // Copied before the record is cleared, with defaults for an empty record.
      const std::string why = err.description ? err.description : "program rejected";
      const int32_t code = err.code ? err.code : kKRError_ProgramCompile;
      KRErrorClear(&err);
      if (!shader) {
        // A partial set must not survive, or a later call could take it for complete. An empty
        // programs_ forces the next render to build again.
        releasePrograms();
        fail(code, why);
      }
      ++g_programBuildCount;
      programs_.push_back(shader);
    }
    // The key is stored after the last program is built, so it describes a complete set.
    width_ = width;
    perProgram_ = perProgram;
    combiner_ = combiner;
    finisher_ = finisher;
  }

  // Writes the program for taps begin to begin + count - 1. The value in acc starts either from
  // the previous chunk's texture or from the first weighted tap, takes in the remaining taps one
  // by one, and is written out at the end.
  static std::string programText(int32_t width, int32_t begin, int32_t count, bool readsPartial, bool last,
                                 const std::string& combiner, const std::string& finisher) {
    static const char kComponents[] = "xyzw";
    const int32_t centre = width / 2;
    std::string text = "!!ARBfp1.0\nPARAM dir = program.local[0];\nTEMP acc, t, c;\n";
    if (readsPartial) text += "TEX acc, fragment.texcoord[1], texture[1], RECT;\n";
    for (int32_t j = 0; j < count; ++j) {
      // A width of 5 gives offsets -2 to 2 and a width of 4 gives -2 to 1. In a later chunk begin
      // shifts them: width 10, begin 4 and j 0 give -1.
      const int32_t offset = begin + j - centre;
      // Tap 5 of a chunk reads program.local[2].y, since 1 + 5 / 4 is 2 and 5 % 4 is 1.
      const std::string weight = foundation::format("program.local[%i].%c", int(1 + j / 4), kComponents[j % 4]);
      text += foundation::format("MAD c, dir, {%i.0, %i.0, 0.0, 0.0}, fragment.texcoord[0];\n", int(offset),
                                 int(offset));
      text += "TEX t, c, texture[0], RECT;\n";
      // The first tap assigns acc, as a TEMP has no defined starting value. Starting from zero
      // would also spoil MIN for positive values and MAX for negative ones.
      const bool firstTerm = !readsPartial && j == 0;
      if (combiner.empty()) {
        text += firstTerm ? foundation::format("MUL acc, t, %s;\n", weight.c_str())
                          : foundation::format("MAD acc, t, %s, acc;\n", weight.c_str());
      } else if (firstTerm) {
        text += foundation::format("MUL acc, t, %s;\n", weight.c_str());
      } else {
        // The weight is applied before the comparison, so MIN and MAX choose among weighted
        // samples.
        text += foundation::format("MUL t, t, %s;\n%s acc, acc, t;\n", weight.c_str(), combiner.c_str());
      }
    }
    // The finisher runs in the last chunk alone. Applied to a partial result, it would alter the
    // values that later taps are combined with.
    text += last ? finisher + "\n" : std::string("MOV result.color, acc;\n");
    text += "END\n";
    return text;
  }

  KRConvolverCallbacks callbacks_{};
  // Handed back to the callbacks as given; it is neither copied nor freed here.
  void* user_ = nullptr;
  int32_t sampling_ = kKRSamplingNearest;
  bool normalize_ = false;
  double rotation_ = 0;
  KRTextureRef source_ = nullptr;
  int32_t maxTaps_ = 0;
  // One program per chunk, in drawing order; the four fields after it are the key they were built
  // for.
  std::vector<KRShaderRef> programs_;
  int32_t width_ = 0, perProgram_ = 0;
  std::string combiner_, finisher_;
};

}  // namespace

struct _KRConvolver {
  _KRUnknownOpaqueRef head;
  Convolver* impl;
  static const char* typeID() { return KRConvolverTypeID(); }
};
static_assert(offsetof(_KRConvolver, impl) == 176, "handle fields follow the 176-byte head");

extern "C" {

const char* KRConvolverTypeID(void) { return "KRConvolver"; }

KRConvolverRef KRConvolverCreate(KRError* err) {
  return guarded<KRConvolverRef>("KRConvolverCreate", err, nullptr,
                                 [&] { return makeHandle<_KRConvolver>(new Convolver()); });
}

KRConvolverRef KRConvolverRetain(KRConvolverRef convolver) {
  return static_cast<KRConvolverRef>(retainHandle<_KRConvolver>(convolver));
}

void KRConvolverRelease(KRConvolverRef convolver) {
  guardedVoid("KRConvolverRelease", nullptr, [&] { releaseHandle<_KRConvolver>(convolver); });
}

// This and the setters below ignore an invalid handle without reporting it, and take no GPU access
// because they just store settings for the next render.
void KRConvolverSetCallbacks(KRConvolverRef convolver, const KRConvolverCallbacks* callbacks, void* user) {
  if (_KRConvolver* h = handleCast<_KRConvolver>(convolver)) h->impl->setCallbacks(callbacks, user);
}

void KRConvolverSetSampling(KRConvolverRef convolver, int32_t mode) {
  if (_KRConvolver* h = handleCast<_KRConvolver>(convolver)) h->impl->setSampling(mode);
}

void KRConvolverSetWeightNormalization(KRConvolverRef convolver, KRBool normalize) {
  if (_KRConvolver* h = handleCast<_KRConvolver>(convolver)) h->impl->setNormalization(normalize != 0);
}

void KRConvolverSetSampleRotation(KRConvolverRef convolver, double degrees) {
  // A rotation that is NaN or infinite becomes 0, so cos and sin in render get a finite angle.
  if (_KRConvolver* h = handleCast<_KRConvolver>(convolver)) h->impl->setRotation(std::isfinite(degrees) ? degrees : 0);
}

void KRConvolverSetSourceTexture(KRConvolverRef convolver, KRTextureRef texture) {
  // Anything that is not a texture is treated as null and clears the source, which makes the next
  // render fail with "no source texture".
  if (_KRConvolver* h = handleCast<_KRConvolver>(convolver))
    h->impl->setSource(KRRefIsOfType(texture, KRTextureTypeID()) ? texture : nullptr);
}

KRSurfaceRef KRConvolverRender1DWithWidthUsingSurfaces(KRConvolverRef convolver, int32_t width, KRSurfaceRef first,
                                                       KRSurfaceRef second, int32_t* status, KRError* err) {
  // Written before any check, so it is 0 on failure too; success is told by the returned surface
  // and err.
  if (status) *status = 0;
  return guarded<KRSurfaceRef>("KRConvolverRender1DWithWidthUsingSurfaces", err, nullptr, [&] {
    _KRConvolver* h = handleCast<_KRConvolver>(convolver);
    require(h != nullptr, "no convolver");
    return h->impl->render(convolver, width, first, second);
  });
}

void KRConvolverSetMaxTapsPerProgram(KRConvolverRef convolver, int32_t taps) {
  if (_KRConvolver* h = handleCast<_KRConvolver>(convolver)) h->impl->setMaxTaps(taps);
}

int32_t KRConvolverGetTapsPerProgram(KRConvolverRef convolver) {
  return guarded<int32_t>("KRConvolverGetTapsPerProgram", nullptr, 0, [&] {
    _KRConvolver* h = handleCast<_KRConvolver>(convolver);
    if (!h) return 0;
    // The first call may query the GL limits, so access is needed even though nothing is drawn.
    GPUAccessScope access("KRConvolverGetTapsPerProgram");
    return h->impl->tapsPerProgram(h->impl->combinedLast());
  });
}

uint64_t KRConvolverGetRenderCount(void) { return g_renderCount.load(); }
uint64_t KRConvolverGetProgramBuildCount(void) { return g_programBuildCount.load(); }

}  // extern "C"
