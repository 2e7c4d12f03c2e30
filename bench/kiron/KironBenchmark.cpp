// One 1920x1080 pass of a 20-instruction program into a float surface: draw,
// upload and read-back time per frame, and the same arithmetic as a plain C++
// loop for comparison. Programs, surfaces and vertex state are made once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPixels = double(kWidth) * kHeight;

// TEX plus 19 arithmetic instructions, the kind the operator nodes fuse.
const char kProgram[] =
    "!!ARBfp1.0\n"
    "PARAM k = program.local[1];\n"
    "TEMP c, t, u;\n"
    "TEX c, fragment.texcoord[0], texture[0], RECT;\n"
    "MUL t, c, k.x;\n"
    "ADD t, t, k.y;\n"
    "MAD u, t, c, k.z;\n"
    "SUB u, u, c;\n"
    "MAX u, u, 0.0;\n"
    "MIN u, u, 4.0;\n"
    "MUL t, u, u;\n"
    "LRP t, k.w, t, c;\n"
    "DP3 u.x, t, {0.2126, 0.7152, 0.0722, 0.0};\n"
    "SUB u.yzw, t.xyzw, u.x;\n"
    "MAD t, u.yzww, 0.5, u.x;\n"
    "ABS t, t;\n"
    "ADD t, t, c;\n"
    "MUL t, t, 0.5;\n"
    "CMP u, t, -t, t;\n"
    "MAX t, u, t;\n"
    "MIN t, t, 1.0;\n"
    "ADD t, t, -0.25;\n"
    "MOV result.color, t;\n"
    "END\n";

struct Scene {
  std::vector<float> input;
  KRTextureRef texture = nullptr;
  KRSurfaceRef surface = nullptr;
  KRShaderRef shader = nullptr;
  KRDrawContextRef context = nullptr;
  KRVertexXYUV quad[4];

  Scene() : input(size_t(kPixels) * 4) {
    KRSurfaceBeginAccessOnThread(nullptr);
    for (size_t i = 0; i < input.size(); ++i) input[i] = float((i * 37) % 1024) / 1023.0f;
    texture = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, input.data(), kWidth * 16, 0, nullptr);
    surface = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
    shader = KRShaderCreateWithString(kProgram, sizeof kProgram - 1, 1, 0, nullptr);
    KRShaderSetParameter(shader, 1, 1.5, 0.1, 0.2, 0.7);
    KRTextureRef units[8] = {texture};
    KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(units, 8);
    context = KRDrawContextCreate();
    KRDrawContextSetTextureArray(context, array);
    KRDrawContextSetShader(context, shader);
    KRDrawContextSetFlags(context, kKRDrawFlag_ReplaceContents);
    KRTextureArrayRelease(array);
    KRSetQuadVerticesXYUV(quad, KRMakeRect(0, 0, kWidth, kHeight), KRUnitRect);
  }
  bool ready() const { return texture && surface && shader && context; }
  void draw() { KRSurfaceDrawPrimitive(surface, kKRPrimitive_Quads, quad, 4, 0, context); }
};

Scene& scene() {
  static Scene* s = new Scene();
  return *s;
}

void perFrame(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(kPixels / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Draw20InstructionPass(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no GL scene");
  for (auto _ : state) {
    s.draw();
    KRSurfaceFinish(s.surface);
  }
  perFrame(state);
}
BENCHMARK(BM_Draw20InstructionPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadFloatTexture(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no GL scene");
  for (auto _ : state) {
    KRTextureReplaceContents(s.texture, s.input.data(), kWidth * 16, kKRPixelFormat_RGBAFloat, nullptr);
    KRSurfaceFinish(s.surface);
  }
  perFrame(state);
}
BENCHMARK(BM_UploadFloatTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBack(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no GL scene");
  uint32_t format = uint32_t(state.range(0));
  KRPixelBufferRef pb = KRPixelBufferCreate(nullptr, kWidth, kHeight, format, nullptr);
  s.draw();
  KRSurfaceFinish(s.surface);
  for (auto _ : state) KRSurfaceCopyContentsIntoPixelBuffer(s.surface, pb, nullptr);
  KRPixelBufferRelease(pb);
  state.SetLabel(format == kKRPixelFormat_RGBAFloat ? "float32" : format == kKRPixelFormat_RGBAHalf ? "half" : "8-bit");
  perFrame(state);
}
BENCHMARK(BM_ReadBack)
    ->Arg(kKRPixelFormat_RGBAFloat)
    ->Arg(kKRPixelFormat_RGBAHalf)
    ->Arg(kKRPixelFormat_RGBA8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same arithmetic, pixel by pixel on one CPU core.
void BM_PlainCppLoop(benchmark::State& state) {
  Scene& s = scene();
  std::vector<float> out(s.input.size());
  const float kx = 1.5f, ky = 0.1f, kz = 0.2f, kw = 0.7f;
  for (auto _ : state) {
    for (size_t p = 0; p < s.input.size(); p += 4) {
      const float* c = &s.input[p];
      float t[4], u[4];
      for (int i = 0; i < 4; ++i) {
        t[i] = c[i] * kx + ky;
        u[i] = std::fmin(std::fmax(t[i] * c[i] + kz - c[i], 0.0f), 4.0f);
        t[i] = u[i] * u[i];
        t[i] = kw * t[i] + (1.0f - kw) * c[i];
      }
      float luma = t[0] * 0.2126f + t[1] * 0.7152f + t[2] * 0.0722f;
      float d[4] = {t[1] - luma, t[2] - luma, t[3] - luma, t[3] - luma};
      for (int i = 0; i < 4; ++i) {
        float v = std::fabs(d[i] * 0.5f + luma) + c[i];
        v *= 0.5f;
        v = std::fmin(std::fmax(v < 0 ? -v : v, v), 1.0f) - 0.25f;
        out[p + i] = v;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  perFrame(state);
}
BENCHMARK(BM_PlainCppLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
