// The imaging layer's convolver on the real GL implementation (Mesa through
// EGL), on 9x7 float images (an impulse and a ramp), against the CPU reference
// of its conventions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kiron/KRConvolver.h"
#include "platform/kiron/KRPlatform.h"
#include "tests/buffered/ConvolutionReference.h"
#include "tests/kiron/KironTestSupport.h"

namespace {

using convref::Image;

// Runs kernels through the GPU convolver and compares the result with a plain CPU loop, pixel by
// pixel. The kernel is shared state: a test fills it in, the convolver reads it through two
// callbacks during a render, and check() gives the same weights and combiner to the reference. The
// fixture registers the callbacks once and owns the textures and surfaces until tear-down. Further
// tests cover chunked kernels, refused arguments, program reuse, and null or packed records.
struct TestKernel {
  std::vector<double> weights;
  std::string combiner;
  int weightCalls = 0;
};

void weightsCb(KRConvolverRef, double* w, int64_t taps, void* user) {
  auto* k = static_cast<TestKernel*>(user);
  ++k->weightCalls;
  // A mismatch returns before anything is written, and the calling test fails.
  ASSERT_EQ(size_t(taps), k->weights.size());
  for (int64_t i = 0; i < taps; ++i) w[i] = k->weights[size_t(i)];
}
// An empty combiner leaves the buffer untouched, which is how a test asks for the weighted sum.
void combinerCb(KRConvolverRef, char* buffer, size_t size, void* user) {
  auto* k = static_cast<TestKernel*>(user);
  if (!k->combiner.empty()) snprintf(buffer, size, "%s", k->combiner.c_str());
}

KRConvolverCallbacks callbacks() {
  KRConvolverCallbacks cb;
  std::memset(&cb, 0, sizeof cb);
  KRConvolverWeightsFunc w = &weightsCb;
  KRConvolverCombinerFunc c = &combinerCb;
  // The record is packed, so the pointers sit at byte offsets 4 and 12, where an 8-byte pointer is
  // not aligned. Copying bytes avoids a misaligned store, and the rest of the record stays zero
  // from the memset.
  std::memcpy(reinterpret_cast<char*>(&cb) + 4, &w, sizeof w);
  std::memcpy(reinterpret_cast<char*>(&cb) + 12, &c, sizeof c);
  return cb;
}

// Unequal weights make a mirrored or shifted kernel show: three taps give 1, 1.25 and 1.5.
std::vector<double> rampWeights(int n) {
  std::vector<double> w;
  for (int i = 0; i < n; ++i) w.push_back(1.0 + 0.25 * i);
  return w;
}

class KRConvolverTest : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    GPUTest::SetUp();
    conv = KRConvolverCreate(nullptr);
    ASSERT_TRUE(conv);
    cb = callbacks();
    // The convolver gets the addresses of two fixture members, so a test can change the kernel
    // between renders without registering again.
    KRConvolverSetCallbacks(conv, &cb, &kernel);
  }
  // The convolver goes first, then the surfaces and textures it may have been using, and the base
  // class last, in the reverse of set-up.
  void TearDown() override {
    KRConvolverRelease(conv);
    for (KRSurfaceRef s : surfaces) KRSurfaceRelease(s);
    for (KRTextureRef t : textures) KRTextureRelease(t);
    GPUTest::TearDown();
  }
  // The fixture keeps the reference, so callers must not release what they get; surface() works
  // the same way.
  KRTextureRef upload(const Image& im) {
    textures.push_back(kirontest::makeFloatTexture(im.w, im.h, im.px));
    return textures.back();
  }
  KRSurfaceRef surface(int w, int h) {
    surfaces.push_back(KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr));
    return surfaces.back();
  }
  // Renders and compares with the reference.
  void check(const Image& src, int dw, int dh, double degrees, bool linear, bool normalize, bool second,
             const std::string& label) {
    // Sampling, normalization and rotation are all set on each call, so nothing carries over from
    // an earlier check in the same test.
    KRConvolverSetSampling(conv, linear ? 1 : 0);
    KRConvolverSetWeightNormalization(conv, normalize);
    KRConvolverSetSampleRotation(conv, degrees);
    KRConvolverSetSourceTexture(conv, upload(src));
    KRSurfaceRef a = surface(dw, dh), b = second ? surface(dw, dh) : nullptr;
    KRError err{};
    // A value other than 0, so the check below proves that the render wrote the status.
    int32_t status = 99;
    KRSurfaceRef r = KRConvolverRender1DWithWidthUsingSurfaces(conv, int32_t(kernel.weights.size()), a, b, &status, &err);
    ASSERT_TRUE(r) << label << ": " << (err.description ? err.description : "");
    KRErrorClear(&err);
    EXPECT_EQ(status, 0);
    // A kernel split into chunks goes back and forth between the two surfaces, so the result may
    // end up in either.
    EXPECT_TRUE(r == a || r == b);
    KRConvolverSetSourceTexture(conv, nullptr);
    const Image want = convref::convolve(src, dw, dh, kernel.weights, degrees, linear, normalize, kernel.combiner);
    const kirontest::Pixels got = kirontest::readSurface(r);
    // The tolerance is 1e-4 up to a magnitude of 1 and relative above it. Sums can be large
    // without normalization: 64 ramp weights add up to 568, so a result of 500 may be off by 0.05.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want.px[i], 1e-4 * std::max(1.0, std::fabs(double(want.px[i]))))
          << label << " at pixel " << i / 4 << " channel " << i % 4;
  }

  KRConvolverRef conv = nullptr;
  KRConvolverCallbacks cb;
  TestKernel kernel;
  std::vector<KRSurfaceRef> surfaces;
  std::vector<KRTextureRef> textures;
};

TEST_F(KRConvolverTest, WeightedSumsMatchTheReference) {
  const Image sources[] = {convref::impulse(9, 7, 4, 3), convref::ramp(9, 7)};
  // Even counts have no middle tap: with 4 taps the centre index is 2, so the offsets run from -2
  // to 1.
  for (int n : {1, 2, 3, 4, 17, 64})
    for (double degrees : {0.0, 30.0, 45.0, 90.0})
      for (bool normalize : {true, false})
        for (int s = 0; s < 2; ++s)
          for (bool linear : {false, true}) {
            // Nearest sampling at 30 degrees lands on texel edges (sin 30 = 0.5):
            // either neighbour is right there, so only interpolated rows run.
            if (degrees == 30.0 && !linear) continue;
            kernel.weights = rampWeights(n);
            check(sources[s], 9, 7, degrees, linear, normalize, true,
                  "taps " + std::to_string(n) + " rotation " + std::to_string(degrees) + " normalize " +
                      std::to_string(normalize) + " source " + std::to_string(s) + " linear " + std::to_string(linear));
          }
}

TEST_F(KRConvolverTest, MinAndMaxCombineTheWeightedTaps) {
  for (const char* combiner : {"MIN", "MAX"})
    for (int n : {1, 3, 4, 17})
      for (double degrees : {0.0, 90.0, 45.0}) {
        // Weights of 1 leave the samples as they are, so only the choice of minimum or maximum is
        // under test. One surface is passed, so even 17 taps must fit a single program.
        kernel.weights.assign(size_t(n), 1.0);
        kernel.combiner = combiner;
        check(convref::ramp(9, 7), 9, 7, degrees, false, false, false,
              std::string(combiner) + " " + std::to_string(n) + " " + std::to_string(degrees));
      }
}

TEST_F(KRConvolverTest, AReducedSourceIsScaledUpIntoTheDestination) {
  // Tap steps are source pixels, not destination pixels. Column 4 of 9 maps to 4.5 x 3 / 9 = 1.5
  // in the source, so its three taps read at 0.5, 1.5 and 2.5.
  kernel.weights = rampWeights(3);
  check(convref::ramp(3, 2), 9, 7, 0, true, true, false, "scaled up, linear");
  check(convref::ramp(3, 2), 9, 7, 90, false, true, false, "scaled up, nearest");
}

TEST_F(KRConvolverTest, LongKernelsRenderInChunksBetweenTheTwoSurfaces) {
  KRConvolverSetMaxTapsPerProgram(conv, 8);
  EXPECT_EQ(KRConvolverGetTapsPerProgram(conv), 8);
  // With 8 taps to a program, 9 is the smallest count that needs a second pass, 17 is one more
  // than two full chunks, and 64 divides evenly.
  for (int n : {9, 17, 64}) {
    kernel.weights = rampWeights(n);
    // The previous round left MAX behind, which would turn this sum into a maximum.
    kernel.combiner.clear();
    check(convref::ramp(9, 7), 9, 7, 30, true, true, true, "chunked sum " + std::to_string(n));
    kernel.weights.assign(size_t(n), 1.0);
    kernel.combiner = "MAX";
    check(convref::ramp(9, 7), 9, 7, 0, false, false, true, "chunked max " + std::to_string(n));
  }
}

TEST_F(KRConvolverTest, TheChunkLimitFollowsTheImplementation) {
  KRConvolverSetMaxTapsPerProgram(conv, 0);
  const int32_t taps = KRConvolverGetTapsPerProgram(conv);
  // Tests that pass one surface with up to 17 taps depend on this lower bound.
  EXPECT_GE(taps, 17);  // a fast-approximation pass fits one program
  EXPECT_LE(taps, kKRConvolverMaxWidth);
}

TEST_F(KRConvolverTest, BadWidthsAndAChunkedKernelWithOneSurfaceAreRefused) {
  KRConvolverSetSourceTexture(conv, upload(convref::ramp(9, 7)));
  KRSurfaceRef a = surface(9, 7);
  // No weights are set yet, so a weights request for a negative or too large width would also fail
  // inside weightsCb.
  for (int32_t width : {0, -3, kKRConvolverMaxWidth + 1}) {
    KRError err{};
    EXPECT_EQ(KRConvolverRender1DWithWidthUsingSurfaces(conv, width, a, nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err.code, kKRError_InvalidArgument) << width;
    KRErrorClear(&err);
  }
  KRConvolverSetMaxTapsPerProgram(conv, 8);
  // One tap over the limit needs a second pass, and a single surface leaves nowhere to put it.
  kernel.weights = rampWeights(9);
  KRError err{};
  EXPECT_EQ(KRConvolverRender1DWithWidthUsingSurfaces(conv, 9, a, nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  // The source may not be one of the targets.
  KRConvolverSetSourceTexture(conv, KRSurfaceGetTexture(a));
  // Three taps fit one program, which leaves the shared source and target as the reason for the
  // refusal.
  kernel.weights = rampWeights(3);
  EXPECT_EQ(KRConvolverRender1DWithWidthUsingSurfaces(conv, 3, a, nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  KRConvolverSetSourceTexture(conv, nullptr);
}

TEST_F(KRConvolverTest, ProgramsAreBuiltOnlyWhenTheTapCountOrATextChanges) {
  kernel.weights = rampWeights(5);
  KRConvolverSetSourceTexture(conv, upload(convref::ramp(9, 7)));
  KRSurfaceRef a = surface(9, 7);
  ASSERT_TRUE(KRConvolverRender1DWithWidthUsingSurfaces(conv, 5, a, nullptr, nullptr, nullptr));
  // The count takes no convolver and so may include builds from elsewhere; only the differences
  // are compared.
  const uint64_t built = KRConvolverGetProgramBuildCount();
  const int calls = kernel.weightCalls;
  KRConvolverSetSampleRotation(conv, 45);
  kernel.weights = std::vector<double>(5, 2.0);
  ASSERT_TRUE(KRConvolverRender1DWithWidthUsingSurfaces(conv, 5, a, nullptr, nullptr, nullptr));
  EXPECT_EQ(KRConvolverGetProgramBuildCount(), built);  // new weights and rotation: parameters only
  EXPECT_EQ(kernel.weightCalls, calls + 1);             // asked at every render
  kernel.combiner = "MIN";
  ASSERT_TRUE(KRConvolverRender1DWithWidthUsingSurfaces(conv, 5, a, nullptr, nullptr, nullptr));
  EXPECT_EQ(KRConvolverGetProgramBuildCount(), built + 1);
  KRConvolverSetSourceTexture(conv, nullptr);
}

TEST_F(KRConvolverTest, UnknownCombinersAreRefused) {
  kernel.weights = rampWeights(3);
  // KIL is a real fragment program instruction, so a check for a known opcode alone would let it
  // through.
  kernel.combiner = "KIL";
  KRConvolverSetSourceTexture(conv, upload(convref::ramp(9, 7)));
  KRError err{};
  EXPECT_EQ(KRConvolverRender1DWithWidthUsingSurfaces(conv, 3, surface(9, 7), nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  KRConvolverSetSourceTexture(conv, nullptr);
}

TEST(KRConvolverObject, NullIsAcceptedAndTheRecordIsPacked) {
  KRConvolverRelease(nullptr);
  EXPECT_EQ(KRConvolverRetain(nullptr), nullptr);
  // Four bytes and three 8-byte pointers without padding.
  EXPECT_EQ(sizeof(KRConvolverCallbacks), 28u);
  KRError err{};
  EXPECT_EQ(KRConvolverRender1DWithWidthUsingSurfaces(nullptr, 3, nullptr, nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
}

TEST(KRPlatformHardware, QueriesAnswerFromTheSharedContext) {
  EXPECT_TRUE(KRPlatformHWSupportsFloatRenderTargets());
  EXPECT_TRUE(KRPlatformHWSupportsFloatFiltering());
  EXPECT_GE(KRPlatformHWMaxTextureSize(), 4096);
  // Unequal sides make swapped width and height show.
  KRSurfaceRef s = KRSurfaceCreate(5, 3, kKRPixelFormat_RGBAFloat, nullptr);
  const KRRect b = KRSurfaceGetBounds(s);
  EXPECT_EQ(b.origin.x, 0);
  EXPECT_EQ(b.origin.y, 0);
  EXPECT_EQ(b.size.width, 5);
  EXPECT_EQ(b.size.height, 3);
  KRSurfaceRelease(s);
  const KRRect none = KRSurfaceGetBounds(nullptr);
  EXPECT_EQ(none.size.width, 0);
}

}  // namespace
