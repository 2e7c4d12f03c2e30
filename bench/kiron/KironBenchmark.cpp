// One 1920x1080 pass of a 20-instruction program into a float surface: draw,
// upload and read-back time per frame, and the same arithmetic as a plain C++
// loop for comparison. Programs, surfaces and vertex state are made once.
//
// Transfers are set against memcpy of the same bytes (one thread and all the
// pool's threads) and against the GL implementation converting by itself;
// BM_TransferTargets times them interleaved in one run and reports medians
// and the ratios the layer aims at.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/kiron/ParallelRows.h"

#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRHalfFloat.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"

namespace {

// Times full-frame drawing, uploading and read-back through the KR layer, with memcpy, direct GL
// calls and a CPU loop as yardsticks. One lazily built Scene owns the textures, surfaces and
// buffers, and Transfers wraps it with the individual copy steps; both are shared by the
// benchmarks and last until the process ends. Uploads overwrite the same texture that the draws
// sample, so the image drawn depends on which benchmarks ran before. GPU cases check that the
// scene is ready, draw first if they read back, and wait for the GL inside the timed part where
// the work could still be pending.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// 2,073,600 pixels, kept as a double for the rate; it is cast back to an integer where it sizes
// buffers.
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

// Holds the source pixels in three formats along with the GPU objects made from them. The
// constructor doesn't report failure itself: a handle that could not be made stays null, and
// ready() finds it.
struct Scene {
  std::vector<float> input;
  std::vector<uint16_t> inputHalf;
  std::vector<uint8_t> inputBytes;
  KRTextureRef texture = nullptr;
  KRSurfaceRef surface = nullptr;
  KRSurfaceRef byteSurface = nullptr;
  KRPixelBufferRef floatBuffer = nullptr, halfBuffer = nullptr, byteBuffer = nullptr;
  KRShaderRef shader = nullptr;
  KRDrawContextRef context = nullptr;
  KRVertexXYUV quad[4];

  Scene() : input(size_t(kPixels) * 4) {
    // Access begins before the first texture or surface is made, on whichever thread calls scene()
    // first.
    KRSurfaceBeginAccessOnThread(nullptr);
    // Fills the range 0 to 1 with a repeating pattern: element 1 is 37 / 1023, about 0.036. As 37
    // and 1024 share no factor, the pattern takes all 1,024 values before it repeats, every 256
    // pixels.
    for (size_t i = 0; i < input.size(); ++i) input[i] = float((i * 37) % 1024) / 1023.0f;
    inputHalf.resize(input.size());
    // The half-float input is converted from the float input, so both uploads carry the same
    // picture up to rounding. The byte input below has a pattern of its own.
    KRConvertFloatToHalf(input.data(), inputHalf.data(), input.size());
    inputBytes.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i) inputBytes[i] = uint8_t(i * 37 % 256);
    // A row is kWidth * 16 = 30,720 bytes: four channels of four bytes per pixel, with no padding.
    texture = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, input.data(), kWidth * 16, 0, nullptr);
    surface = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
    byteSurface = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBA8, nullptr);
    floatBuffer = KRPixelBufferCreate(nullptr, kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
    halfBuffer = KRPixelBufferCreate(nullptr, kWidth, kHeight, kKRPixelFormat_RGBAHalf, nullptr);
    byteBuffer = KRPixelBufferCreate(nullptr, kWidth, kHeight, kKRPixelFormat_RGBA8, nullptr);
    // The length leaves out the terminating null that sizeof counts.
    shader = KRShaderCreateWithString(kProgram, sizeof kProgram - 1, 1, 0, nullptr);
    // Index 1 matches program.local[1], which the program reads as k. The four values must stay
    // equal to kx, ky, kz and kw in BM_PlainCppLoop, or the two no longer compute the same thing.
    KRShaderSetParameter(shader, 1, 1.5, 0.1, 0.2, 0.7);
    // Only unit 0, the one the program samples, gets a texture; the other seven entries are null.
    KRTextureRef units[8] = {texture};
    KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(units, 8);
    context = KRDrawContextCreate();
    KRDrawContextSetTextureArray(context, array);
    KRDrawContextSetShader(context, shader);
    KRDrawContextSetFlags(context, kKRDrawFlag_ReplaceContents);
    KRTextureArrayRelease(array);
    KRSetQuadVerticesXYUV(quad, KRMakeRect(0, 0, kWidth, kHeight), KRUnitRect);
  }
  // Covers every handle the GPU benchmarks use, so a single check before the loop is enough for
  // them.
  bool ready() const {
    return texture && surface && byteSurface && shader && context && floatBuffer && halfBuffer && byteBuffer;
  }
  void draw() { KRSurfaceDrawPrimitive(surface, kKRPrimitive_Quads, quad, 4, 0, context); }
  // Renders the same quad into the float and the 8-bit surface, then finishes once, before the
  // caller starts timing its read-backs.
  void drawBoth() {
    draw();
    KRSurfaceDrawPrimitive(byteSurface, kKRPrimitive_Quads, quad, 4, 0, context);
    KRSurfaceFinish(surface);
  }
};

// Built on the first call, which the benchmarks make before their timed loops. Since only a
// pointer is static, no destructor runs at exit.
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
    // Finishing inside the loop makes the time include the drawing itself and not just the
    // submission of commands.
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
  // The destination is made and the surface drawn and finished before the loop, so the iterations
  // contain only the copy and any format conversion.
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

// 33,177,600 bytes for a float frame and 8,294,400 for an 8-bit one, a factor of four to remember
// when comparing the memcpy cases.
constexpr size_t kFloatBytes = size_t(kWidth) * kHeight * 16;
constexpr size_t kByteBytes = size_t(kWidth) * kHeight * 4;

struct Transfers {
  Scene& s;
  // Both buffers are large enough for a float frame, and filling them touches their memory before
  // the first timed copy; the 8-bit copy uses only the first quarter.
  std::vector<uint8_t> from = std::vector<uint8_t>(kFloatBytes, 1), to = std::vector<uint8_t>(kFloatBytes, 2);
  GLuint readFramebuffer = 0;

  void memcpyFloat() { std::memcpy(to.data(), from.data(), kFloatBytes); }
  void memcpyFloatThreads() { kiron::copyRowsInParallel(from.data(), kFloatBytes, to.data(), kFloatBytes, kFloatBytes, 1); }
  void memcpyBytes() { std::memcpy(to.data(), from.data(), kByteBytes); }
  void readBack(KRSurfaceRef surface, KRPixelBufferRef buffer) {
    KRSurfaceCopyContentsIntoPixelBuffer(surface, buffer, nullptr);
  }
  // Replaces the contents of the scene's texture, which stays a float texture whatever the format
  // of the data. The glFinish keeps a deferred transfer from escaping the measurement.
  void upload(const void* data, size_t rowBytes, uint32_t format) {
    KRTextureReplaceContents(s.texture, data, rowBytes, format, nullptr);
    glFinish();
  }
  // The GL implementation converting the float surface to 8-bit rows itself.
  void readBytesByGL() {
    // Rows of the pixel buffer may be longer than the image, so the stride is taken from the lock
    // and not computed from the width.
    size_t rowBytes = 0;
    void* p = KRPixelBufferLockPixels(s.byteBuffer, &rowBytes);
    // Created on the first call and kept. The first run therefore also pays for the set-up, which
    // a median over many rounds hides.
    if (!readFramebuffer) {  // a framebuffer of our own on the surface's texture
      glGenFramebuffers(1, &readFramebuffer);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB,
                             KRTextureGetGLName(KRSurfaceGetTexture(s.surface)), 0);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, hence the division by the 4 bytes of an 8-bit pixel: a
    // stride of 7,680 bytes gives 1,920.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowBytes / 4));
    // Asking for unsigned bytes from a float attachment makes the GL clamp and scale the values.
    // The call returns once the pixels are in client memory, so no glFinish is needed.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Row length and framebuffer binding are GL state that outlives the call, so both go back to 0
    // for the read-backs that follow.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    KRPixelBufferUnlockPixels(s.byteBuffer);
  }
  // The GL implementation converting 8-bit rows into the float texture itself.
  void uploadBytesByGL() {
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, KRTextureGetGLName(s.texture));
    // The byte rows are tightly packed, so no alignment padding may be assumed between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, s.inputBytes.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glFinish();
  }
};

// Calls scene() on first use, so even the memcpy benchmark builds the whole scene, though it needs
// no ready() check because it touches only plain memory.
Transfers& transfers() {
  static Transfers* t = new Transfers{scene()};
  return *t;
}

void BM_Memcpy(benchmark::State& state) {
  Transfers& t = transfers();
  const int which = int(state.range(0));
  for (auto _ : state) {
    if (which == 0) t.memcpyFloat();
    else if (which == 1) t.memcpyFloatThreads();
    else t.memcpyBytes();
    // Keeps the compiler from dropping copies whose result nobody reads.
    benchmark::DoNotOptimize(t.to.data());
  }
  state.SetLabel(which == 0 ? "float frame, 1 thread" : which == 1 ? "float frame, pool threads" : "8-bit frame, 1 thread");
}
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBackByteSurface(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no GL scene");
  s.drawBoth();
  // Surface and buffer are both RGBA8, so unlike the read-backs of the float surface this needs no
  // change of pixel format.
  for (auto _ : state) KRSurfaceCopyContentsIntoPixelBuffer(s.byteSurface, s.byteBuffer, nullptr);
  state.SetLabel("RGBA8 surface to 8-bit");
  perFrame(state);
}
BENCHMARK(BM_ReadBackByteSurface)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Upload(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no GL scene");
  Transfers& t = transfers();
  // The argument is a pixel format, or 0 for the path where the GL converts; that relies on 0
  // differing from the three formats compared below. Row sizes follow the format: 16, 8 or 4 bytes
  // per pixel.
  const uint32_t format = uint32_t(state.range(0));
  for (auto _ : state) {
    if (format == kKRPixelFormat_RGBAFloat) t.upload(s.input.data(), kWidth * 16, format);
    else if (format == kKRPixelFormat_RGBAHalf) t.upload(s.inputHalf.data(), kWidth * 8, format);
    else if (format == kKRPixelFormat_RGBA8) t.upload(s.inputBytes.data(), kWidth * 4, format);
    else t.uploadBytesByGL();
  }
  state.SetLabel(format == kKRPixelFormat_RGBAFloat  ? "float into float"
                 : format == kKRPixelFormat_RGBAHalf ? "half into float"
                 : format == kKRPixelFormat_RGBA8    ? "8-bit into float"
                                                     : "8-bit into float, GL converting");
  perFrame(state);
}
BENCHMARK(BM_Upload)
    ->Arg(kKRPixelFormat_RGBAFloat)
    ->Arg(kKRPixelFormat_RGBAHalf)
    ->Arg(kKRPixelFormat_RGBA8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Medians in milliseconds of `rounds` interleaved runs of each step.
std::vector<double> interleavedMedians(const std::vector<std::function<void()>>& steps, int rounds) {
  using Clock = std::chrono::steady_clock;
  // One list of times per step, in the order of the steps, so the medians come back in that order
  // too.
  std::vector<std::vector<double>> times(steps.size());
  // Every round runs all steps once, so a slow phase of the machine affects them alike and the
  // ratios between them stay meaningful.
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < steps.size(); ++i) {
      auto t0 = Clock::now();
      steps[i]();
      times[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    // With 15 rounds this is element 7, the true middle; an even count would give the upper of the
    // two middle values. At least one round is required, or there is no element to read.
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

void BM_TransferTargets(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready()) return state.SkipWithError("no GL scene");
  Transfers& t = transfers();
  s.drawBoth();
  // The order matters: the ratios at the end pick their medians by position, so a step inserted or
  // moved here means new indices there. Positions 0 to 2 are the memcpy baselines, 3 to 7 the
  // read-backs and 8 to 11 the uploads.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"memcpy_float_ms", [&] { t.memcpyFloat(); }},
      {"memcpy_float_threads_ms", [&] { t.memcpyFloatThreads(); }},
      {"memcpy_8bit_ms", [&] { t.memcpyBytes(); }},
      {"read_float_to_8bit_ms", [&] { t.readBack(s.surface, s.byteBuffer); }},
      {"read_float_to_8bit_by_GL_ms", [&] { t.readBytesByGL(); }},
      {"read_float_to_float_ms", [&] { t.readBack(s.surface, s.floatBuffer); }},
      {"read_float_to_half_ms", [&] { t.readBack(s.surface, s.halfBuffer); }},
      {"read_8bit_to_8bit_ms", [&] { t.readBack(s.byteSurface, s.byteBuffer); }},
      {"upload_8bit_into_float_ms", [&] { t.upload(s.inputBytes.data(), kWidth * 4, kKRPixelFormat_RGBA8); }},
      {"upload_8bit_into_float_by_GL_ms", [&] { t.uploadBytesByGL(); }},
      {"upload_float_ms", [&] { t.upload(s.input.data(), kWidth * 16, kKRPixelFormat_RGBAFloat); }},
      {"upload_half_into_float_ms", [&] { t.upload(s.inputHalf.data(), kWidth * 8, kKRPixelFormat_RGBAHalf); }},
  };
  std::vector<std::function<void()>> fns;
  for (auto& step : steps) fns.push_back(step.second);
  std::vector<double> m;
  // A single iteration already performs 15 rounds of 12 steps, or 180 timed runs.
  for (auto _ : state) m = interleavedMedians(fns, 15);
  for (size_t i = 0; i < steps.size(); ++i) state.counters[steps[i].first] = m[i];
  // Targets: <= 2, <= 1 (no slower than the GL's own conversion), <= 1.5.
  state.counters["read_float_to_8bit_per_memcpy_float"] = m[3] / m[0];
  // Below 1 the layer beats the GL: medians of 6 ms and 8 ms, for instance, give 0.75.
  state.counters["upload_8bit_per_GL_conversion"] = m[8] / m[9];
  state.counters["read_8bit_surface_per_memcpy_8bit"] = m[7] / m[2];
  // Full float transfers are held against the threaded memcpy, whereas the float to 8-bit
  // read-back above is held against the single-threaded one.
  state.counters["read_float_per_memcpy_float_threads"] = m[5] / m[1];
  state.counters["upload_float_per_memcpy_float_threads"] = m[10] / m[1];
}
// Fixed at one iteration because the repetition happens inside interleavedMedians; more would only
// discard the earlier medians.
BENCHMARK(BM_TransferTargets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same arithmetic, pixel by pixel on one CPU core.
void BM_PlainCppLoop(benchmark::State& state) {
  Scene& s = scene();
  std::vector<float> out(s.input.size());
  const float kx = 1.5f, ky = 0.1f, kz = 0.2f, kw = 0.7f;
  for (auto _ : state) {
    // Steps through the input one RGBA pixel at a time. A grey pixel with all channels at 0.5 ends
    // up as about 0.0805.
    for (size_t p = 0; p < s.input.size(); p += 4) {
      const float* c = &s.input[p];
      float t[4], u[4];
      for (int i = 0; i < 4; ++i) {
        t[i] = c[i] * kx + ky;
        // The MAD, SUB, MAX and MIN steps in one expression. For c = 0.5, t is 0.85 and u becomes
        // 0.425 + 0.2 - 0.5 = 0.125.
        u[i] = std::fmin(std::fmax(t[i] * c[i] + kz - c[i], 0.0f), 4.0f);
        t[i] = u[i] * u[i];
        // The LRP step, weighting the squared value by kw and the source by the rest: 0.7 *
        // 0.015625 + 0.3 * 0.5 = 0.1609 in the same example.
        t[i] = kw * t[i] + (1.0f - kw) * c[i];
      }
      // Has to be computed after the first loop is done, since it mixes three finished channels;
      // that is why the pixel takes two loops.
      float luma = t[0] * 0.2126f + t[1] * 0.7152f + t[2] * 0.0722f;
      // Follows the swizzle yzww in the program: each channel takes the difference of the next
      // one, and the last is used twice. For a grey pixel all four are 0.
      float d[4] = {t[1] - luma, t[2] - luma, t[3] - luma, t[3] - luma};
      for (int i = 0; i < 4; ++i) {
        float v = std::fabs(d[i] * 0.5f + luma) + c[i];
        v *= 0.5f;
        // Stands for CMP, MAX, MIN and the final ADD. The cap at 1 is applied before 0.25 is
        // subtracted, so no result exceeds 0.75; the example goes from 0.3305 to 0.0805.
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
