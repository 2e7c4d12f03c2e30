// The draw path on the real GL implementation: blending flags, draws without
// a shader, textured quads, model-view and projection transforms (with
// clipping at the eye plane), the ready-made shaders against their formulas,
// and the accumulator.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "platform/kiron/KRAccumulator.h"
#include "platform/kiron/KRStockShaders.h"
#include "platform/kiron/KRTransform3D.h"
#include "tests/kiron/KironTestSupport.h"

using kirontest::Pixels;

namespace {

using RGBA = std::array<float, 4>;

// Floats are interleaved RGBA, so float i belongs to channel i % 4; 2 x 2 pixels give 16 floats,
// the colour four times over.
Pixels uniform(int w, int h, RGBA c) {
  Pixels p(size_t(w) * h * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = c[i % 4];
  return p;
}

// Pixel (x, y) of an image where every pixel differs: (x / 8, y / 8, 0.5, 1).
Pixels coded(int w, int h) {
  Pixels p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* q = &p[(size_t(y) * w + x) * 4];
      // Eighths are exact in binary floating point, so coordinates survive the trip through the
      // GPU without rounding; a 4 x 4 image peaks at 3/8 = 0.375.
      q[0] = x / 8.0f;
      q[1] = y / 8.0f;
      q[2] = 0.5f;
      q[3] = 1.0f;
    }
  return p;
}

// `w` is the width of the image itself, used as the row stride, so a wrong one reads another
// pixel. Nothing checks the range: x must be below w and y below the height.
RGBA at(const Pixels& p, int w, int x, int y) {
  const float* q = &p[(size_t(y) * w + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}

// The tolerance is absolute and applies per channel. The checks are non-fatal, so one bad pixel
// reports all its wrong channels and the test goes on.
void expectRGBA(RGBA got, RGBA want, const std::string& what, float tolerance = 1e-6f) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

class DrawTest : public kirontest::GPUTest {
 protected:
  // The fixture's textures and surfaces go first, while this thread still has GPU access; the base
  // class then ends that access.
  void TearDown() override {
    for (KRTextureRef t : textures) KRTextureRelease(t);
    for (KRSurfaceRef s : surfaces) KRSurfaceRelease(s);
    GPUTest::TearDown();
  }
  // The fixture keeps the reference, so a test must not release the returned texture. It stays
  // valid until TearDown, even when made inside a loop.
  KRTextureRef texture(int w, int h, const Pixels& p) {
    textures.push_back(kirontest::makeFloatTexture(w, h, p));
    return textures.back();
  }
  // Owned by the fixture like the textures. The float format keeps results unquantised, which the
  // 1e-6 comparisons depend on, and the explicit clear gives every pixel a known start.
  KRSurfaceRef surface(int w, int h, RGBA clear = {0, 0, 0, 0}) {
    surfaces.push_back(KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr));
    KRSurfaceClear(surfaces.back(), KRMakeRGBA(clear[0], clear[1], clear[2], clear[3]));
    return surfaces.back();
  }
  std::vector<KRTextureRef> textures;
  std::vector<KRSurfaceRef> surfaces;
};

TEST_F(DrawTest, FlagsBlendPremultipliedStraightOrReplace) {
  // Half alpha over opaque blue separates the modes. Premultiplied blue is 0.2 + 1 * (1 - 0.5) =
  // 0.7; straight blue is 0.2 * 0.5 + 1 * 0.5 = 0.6. Both leave alpha at 0.5 + 0.5 = 1, while
  // replacing leaves 0.5.
  const RGBA src = {0.8f, 0.4f, 0.2f, 0.5f}, bg = {0, 0, 1, 1};
  // The last row sets two flags at once and expects the bare source: replacing wins over a blend
  // flag.
  struct Row {
    uint32_t flags;
    RGBA want;
  } rows[] = {
      {0, {0.8f, 0.4f, 0.7f, 1.0f}},                            // default: premultiplied over
      {kKRDrawFlag_OverPremultiplied, {0.8f, 0.4f, 0.7f, 1.0f}},  // L + B (1 - L.a)
      {kKRDrawFlag_OverStraight, {0.4f, 0.2f, 0.6f, 1.0f}},       // L.rgb L.a + B.rgb (1 - L.a); a: L.a + B.a (1 - L.a)
      {kKRDrawFlag_ReplaceContents, src},
      {kKRDrawFlag_ReplaceContents | kKRDrawFlag_OverStraight, src},
  };
  // All texels are equal, so where the quad samples cannot affect the result and only the blending
  // shows.
  KRTextureRef t = texture(2, 2, uniform(2, 2, src));
  for (const Row& row : rows) {
    // Each row needs its own surface, because a draw changes the background that the next blend
    // would read.
    KRSurfaceRef out = surface(2, 2, bg);
    // No shader: the copy program shows unit 0.
    KRDrawContextRef ctx = KRDrawContextCreate();
    KRDrawContextSetFlags(ctx, row.flags);
    KRTextureArrayRef array = KRTextureArrayCreateWithTexture(t);
    KRDrawContextSetTextureArray(ctx, array);
    KRVertexXYUV quad[4];
    KRSetQuadVerticesXYUV(quad, KRMakeRect(0, 0, 2, 2), KRUnitRect);
    ASSERT_TRUE(KRSurfaceDrawPrimitive(out, kKRPrimitive_Quads, quad, 4, 0, ctx));
    expectRGBA(at(kirontest::readSurface(out), 2, 1, 1), row.want, "flags " + std::to_string(row.flags));
    KRTextureArrayRelease(array);
    KRDrawContextRelease(ctx);
  }
}

TEST_F(DrawTest, TexturedQuadLandsOnItsPixels) {
  KRTextureRef t = texture(4, 4, coded(4, 4));
  KRSurfaceRef out = surface(8, 8);
  KRDrawContextRef ctx = KRDrawContextCreate();
  KRDrawContextSetFlags(ctx, kKRDrawFlag_ReplaceContents);
  KRVertexXYUV quad[4];
  // Four texels cover four pixels at whole-number positions, so pixel centres meet texel centres:
  // pixel (2, 3) samples (0.125, 0.125), the centre of texel (0, 0). A half-pixel offset or a
  // flipped row would show.
  KRSetQuadVerticesXYUV(quad, KRMakeRect(2, 3, 4, 4), KRUnitRect);
  ASSERT_TRUE(KRSurfaceDrawTexturedQuad(out, quad, t, ctx));
  const Pixels got = kirontest::readSurface(out);
  const Pixels src = coded(4, 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The ranges are half open: x 2 to 5 and y 3 to 6. Pixel (5, 6) must therefore hold texel
      // (3, 3), and every pixel outside must keep the clear colour.
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
      expectRGBA(at(got, 8, x, y), inside ? at(src, 4, x - 2, y - 3) : RGBA{0, 0, 0, 0},
                 "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
  // The texture goes on unit 0 over the context's array, which is left alone.
  EXPECT_EQ(KRDrawContextGetTextureArray(ctx), nullptr);
  // A single non-finite vertex coordinate is enough to make the draw report failure.
  quad[1].y = INFINITY;
  EXPECT_FALSE(KRSurfaceDrawTexturedQuad(out, quad, t, ctx));
  KRDrawContextRelease(ctx);
}

TEST_F(DrawTest, ContextsMadeWithTexturesAreAutoreleasedOrReused) {
  KRTextureRef t = texture(2, 2, uniform(2, 2, {1, 0, 0, 1}));
  // The pool has to exist before the context is made, since the test never releases that context
  // itself.
  KRPoolRef pool = KRPoolCreateForThread();
  // With no context given, a new one is made and left to the pool.
  KRDrawContextRef made = KRDrawContextWithTexture(nullptr, t);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(KRTextureArrayAt(KRDrawContextGetTextureArray(made), 0), t);
  // An array holding no texture is enough here, because the checks below compare handles only.
  KRTextureArrayRef array = KRTextureArrayCreateWithTexture(nullptr);
  // Given an existing context, the call swaps its array and hands back the same context instead of
  // making another.
  EXPECT_EQ(KRDrawContextWithTextureArray(made, array), made);
  EXPECT_EQ(KRDrawContextGetTextureArray(made), array);
  // A null array gives null, even though a valid context was passed in.
  EXPECT_EQ(KRDrawContextWithTextureArray(made, nullptr), nullptr);
  KRTextureArrayRelease(array);
  // This lets go of `made`, so it must follow the last use of that handle.
  KRPoolRelease(pool);
}

TEST_F(DrawTest, ModelViewMovesImagePlanePositions) {
  KRSurfaceRef out = surface(8, 8);
  KRShaderRef solid = KRCreateShader_SolidColor(nullptr);
  // Opaque white turns alpha into a coverage mask: 1 where the quad landed, 0 where the surface is
  // still clear.
  KRShaderSetParameter(solid, 0, 1, 1, 1, 1);
  KRDrawContextRef ctx = KRDrawContextCreate();
  KRDrawContextSetShader(ctx, solid);
  KRTransform3DRef mv = KRTransform3DCreate();
  // Order matters: scaling first sends x = 2 to 2 * 2 + 1 = 5. Translating first would give (2 +
  // 1) * 2 = 6 and move the left edge from 1 to 2.
  KRTransform3DConcatScale(mv, 2, 1, 1);
  KRTransform3DConcatTranslate(mv, 1, 2, 0);
  KRDrawContextSetModelViewTransform(ctx, mv);
  KRTransform3DRelease(mv);  // retained by the context
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, KRMakeRect(0, 0, 2, 2), KRUnitRect);
  // No projection is set, so the transformed positions are read directly as surface pixels.
  ASSERT_TRUE(KRSurfaceDrawPrimitive(out, kKRPrimitive_Quads, quad, 4, 0, ctx));
  const Pixels got = kirontest::readSurface(out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 5 && y >= 2 && y < 4;  // (0..4, 0..2) moved by (1, 2)
      EXPECT_EQ(at(got, 8, x, y)[3], inside ? 1.0f : 0.0f) << x << "," << y;
    }
  KRDrawContextRelease(ctx);
  KRShaderRelease(solid);
}

// A camera at (0, 0, 2) looking at the origin, 90 degrees, square.
KRTransform3DRef camera() {
  // Holds the projection only; the eye position comes from the look-at each test puts in its
  // model-view transform. At 90 degrees 1 / tan(45 degrees) is 1, so ndc is simply the offset
  // divided by the distance. The caller releases the result.
  KRTransform3DRef p = KRTransform3DCreate();
  KRTransform3DConcatPerspective(p, M_PI / 2, 1, 0.001, 100);
  return p;
}

TEST_F(DrawTest, ProjectedQuadLandsOnTheExpectedPixels) {
  KRTextureRef t = texture(2, 2, coded(2, 2));
  KRSurfaceRef out = surface(8, 8);
  KRDrawContextRef ctx = KRDrawContextCreate();
  KRTransform3DRef p = camera(), mv = KRTransform3DCreate();
  KRTransform3DConcatLookAt(mv, 0, 0, 2, 0, 0, 0, 0, 1, 0);
  KRDrawContextSetProjectionTransform(ctx, p);
  KRDrawContextSetModelViewTransform(ctx, mv);
  // The unit square two units away spans a quarter of the view: pixels 3 and 4.
  KRVertexXYUV quad[4];
  // At distance 2 the corners at -0.5 and 0.5 reach ndc -0.25 and 0.25. On 8 pixels that is (-0.25
  // + 1) * 4 = 3 to (0.25 + 1) * 4 = 5, one pixel per texel.
  KRSetQuadVerticesXYUV(quad, KRMakeRect(-0.5, -0.5, 1, 1), KRUnitRect);
  ASSERT_TRUE(KRSurfaceDrawTexturedQuad(out, quad, t, ctx));
  const Pixels got = kirontest::readSurface(out);
  const Pixels src = coded(2, 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 3 && x < 5 && y >= 3 && y < 5;
      // Texture row 0 belongs to the edge y = -0.5, which lands on pixel row 3: surface rows grow
      // with y, with no flip.
      expectRGBA(at(got, 8, x, y), inside ? at(src, 2, x - 3, y - 3) : RGBA{0, 0, 0, 0},
                 "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
  KRTransform3DRelease(p);
  KRTransform3DRelease(mv);
  KRDrawContextRelease(ctx);
}

TEST_F(DrawTest, QuadCrossingTheEyePlaneIsClippedNotInverted) {
  KRSurfaceRef out = surface(8, 8);
  KRShaderRef solid = KRCreateShader_SolidColor(nullptr);
  KRShaderSetParameter(solid, 0, 1, 1, 1, 1);
  KRDrawContextRef ctx = KRDrawContextCreate();
  KRDrawContextSetShader(ctx, solid);
  KRTransform3DRef p = camera();
  // z = 2y + 1: the edge y = -1 sits at z = -1 (three units in front), the
  // edge y = 1 at z = 3 (one unit behind the eye at z = 2).
  const double tilt[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0, 0, 1};
  // The matrix is row-major, so its third row (0, 2, 0, 1) produces z. The look-at is added
  // afterwards and thus acts on the tilted quad; w becomes 2 - z = 1 - 2y, which is 3 at y = -1, 0
  // at y = 0.5 and -1 at y = 1.
  KRTransform3DRef mv = KRTransform3DCreateWithMatrix(tilt);
  KRTransform3DConcatLookAt(mv, 0, 0, 2, 0, 0, 0, 0, 1, 0);
  KRDrawContextSetProjectionTransform(ctx, p);
  KRDrawContextSetModelViewTransform(ctx, mv);
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, KRMakeRect(-0.5, -1, 1, 2), KRUnitRect);
  // The near edge lands at (-1/3 + 1) * 4 = 2.67, so row 3, centred on 3.5, is the first one
  // covered. Without clipping, y = 1 would divide to 1 / -1 = -1, the bottom of the view.
  ASSERT_TRUE(KRSurfaceDrawPrimitive(out, kKRPrimitive_Quads, quad, 4, 0, ctx));
  Pixels got = kirontest::readSurface(out);
  // Visible part: y from -1 (ndc y -1/3) up to the near plane (ndc beyond 1).
  // Rows 0-2 lie below ndc -1/3 and stay empty; divided by a negative w the
  // far corners would land there.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(got, 8, x, y)[3], 0.0f) << x << "," << y;
  // At this row the quad spans about x 2.5 to 5.5, so column 3 is covered. By row 7 it is wider
  // than the view.
  EXPECT_EQ(at(got, 8, 3, 3)[3], 1.0f);
  EXPECT_EQ(at(got, 8, 4, 7)[3], 1.0f);
  // Vertices near w = 0 could divide to infinity or NaN, so every channel is checked, not just
  // coverage.
  for (float v : got) EXPECT_TRUE(std::isfinite(v));

  // Wholly behind the eye: nothing is drawn.
  KRSurfaceClear(out, KRZeroRGBA);
  KRTransform3DRef behind = KRTransform3DCreate();
  // The flat quad moves to z = 3, one unit behind the eye at z = 2, so w is -1 at all four
  // corners.
  KRTransform3DConcatTranslate(behind, 0, 0, 3);
  KRTransform3DConcatLookAt(behind, 0, 0, 2, 0, 0, 0, 0, 1, 0);
  KRDrawContextSetModelViewTransform(ctx, behind);
  // Having nothing left after clipping still counts as a successful draw.
  ASSERT_TRUE(KRSurfaceDrawPrimitive(out, kKRPrimitive_Quads, quad, 4, 0, ctx));
  got = kirontest::readSurface(out);
  for (float v : got) EXPECT_EQ(v, 0.0f);
  KRTransform3DRelease(behind);
  KRTransform3DRelease(p);
  KRTransform3DRelease(mv);
  KRDrawContextRelease(ctx);
  KRShaderRelease(solid);
}

// The seven combinations of the mask and composite shaders, and the solid
// colour, each pixel against its formula.
TEST_F(DrawTest, ReadyMadeShadersFollowTheirFormulas) {
  const int w = 2, h = 2;
  // The pixels cover two partly transparent colours, an empty one and opaque white; the
  // background's last pixel is empty.
  Pixels layer = {0.6f, 0.3f, 0.1f, 0.75f, 0.2f, 0.2f, 0.2f, 0.25f, 0, 0, 0, 0, 1, 1, 1, 1};
  Pixels back = {0.1f, 0.5f, 0.9f, 1.0f, 0.4f, 0.4f, 0.0f, 0.5f, 0.3f, 0.2f, 0.1f, 0.6f, 0, 0, 0, 0};
  Pixels maskPx = {0.5f, 9, 9, 9, 1, 9, 9, 9, 0.25f, 9, 9, 9, 0, 9, 9, 9};  // only red counts
  KRTextureRef L = texture(w, h, layer), B = texture(w, h, back), Mk = texture(w, h, maskPx);
  const float param = 0.4f;
  using Maker = KRShaderRef (*)(KRError*);
  // `background` and `maskTexture` decide the unit layout as well as the formula. `premultiplied`
  // matters only for rows with a background.
  struct Row {
    const char* name;
    Maker make;
    bool background, maskTexture, premultiplied;
  } rows[] = {
      {"mask param", KRCreateMaskShader_Param, false, false, true},
      {"mask red", KRCreateMaskShader_MaskWithRed, false, true, true},
      {"premult param", KRCreateCompositeShader_OverOp_Premult_Param, true, false, true},
      {"premult red", KRCreateCompositeShader_OverOp_Premult_MaskWithRed, true, true, true},
      {"unpremult param", KRCreateCompositeShader_OverOp_Unpremult_Param, true, false, false},
      {"unpremult red", KRCreateCompositeShader_OverOp_Unpremult_MaskWithRed, true, true, false},
  };
  for (const Row& row : rows) {
    KRShaderRef shader = row.make(nullptr);
    ASSERT_NE(shader, nullptr) << row.name;
    // The parameter is set for the red-mask shaders too, whose expected values ignore it; one that
    // multiplied by it would fail.
    KRShaderSetParameter(shader, 0, param, 0.9, 0.9, 0.9);  // only red counts
    KRTextureRef units[3] = {nullptr, nullptr, nullptr};
    // The units are positional: background, layer, mask. Without a background the layer and mask
    // each move down one unit.
    if (row.background) {
      units[0] = B;
      units[1] = L;
      units[2] = row.maskTexture ? Mk : nullptr;
    } else {
      units[0] = L;
      units[1] = row.maskTexture ? Mk : nullptr;
    }
    KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(units, 3);
    KRDrawContextRef ctx = KRDrawContextCreate();
    KRDrawContextSetTextureArray(ctx, array);
    KRDrawContextSetShader(ctx, shader);
    // The 0.7 fill appears in no formula below, so blending the shader's output over the old
    // contents would show up.
    KRSurfaceRef out = surface(w, h, {0.7f, 0.7f, 0.7f, 0.7f});
    // With a null texture, the context's own array supplies the inputs.
    ASSERT_TRUE(KRSurfaceCopyTexture(out, nullptr, ctx)) << row.name;
    const Pixels got = kirontest::readSurface(out);
    for (int i = 0; i < w * h; ++i) {
      const float* l = &layer[i * 4];
      const float* b = &back[i * 4];
      const float m = row.maskTexture ? maskPx[i * 4] : param;
      RGBA want;
      if (!row.background) {
        // Alpha is scaled along with the colour: pixel 0 with the parameter 0.4 gives red 0.6 *
        // 0.4 = 0.24 and alpha 0.75 * 0.4 = 0.3.
        for (int c = 0; c < 4; ++c) want[c] = l[c] * m;
      } else if (row.premultiplied) {
        // Pixel 0 with the parameter: red is 0.6 * 0.4 + 0.1 * (1 - 0.75 * 0.4) = 0.24 + 0.07 =
        // 0.31.
        for (int c = 0; c < 4; ++c) want[c] = l[c] * m + b[c] * (1 - l[3] * m);
      } else {
        // The layer's colour is multiplied by its own alpha first, so the same pixel gives 0.6 *
        // 0.75 * 0.4 + 0.07 = 0.25. Alpha is kept out of this loop, or it would be squared.
        for (int c = 0; c < 3; ++c) want[c] = l[c] * l[3] * m + b[c] * (1 - l[3] * m);
        want[3] = l[3] * m + b[3] * (1 - l[3] * m);
      }
      expectRGBA(at(got, w, i % w, i / w), want, std::string(row.name) + " pixel " + std::to_string(i));
    }
    KRDrawContextRelease(ctx);
    KRTextureArrayRelease(array);
    KRShaderRelease(shader);
  }
  KRShaderRef solid = KRCreateShader_SolidColor(nullptr);
  KRShaderSetParameter(solid, 0, 0.25, 0.5, 0.75, 0.5);
  KRSurfaceRef out = surface(w, h);
  ASSERT_TRUE(KRSurfaceCopyTextureWithShader(out, L, solid));
  expectRGBA(at(kirontest::readSurface(out), w, 1, 1), {0.25f, 0.5f, 0.75f, 0.5f}, "solid colour");
  KRShaderRelease(solid);
}

TEST_F(DrawTest, AccumulatorAveragesItsSamples) {
  for (int n : {4, 16}) {
    KRError err{};
    KRAccumulatorRef acc = KRAccumulatorCreateWithSize(KRMakeSize(3, 2), 0, 0, &err);
    ASSERT_NE(acc, nullptr);
    EXPECT_TRUE(KRAccumulatorMatchesSize(acc, KRMakeSize(3, 2)));
    EXPECT_FALSE(KRAccumulatorMatchesSize(acc, KRMakeSize(2, 3)));
    // The sample count is set before accumulation starts, and exactly n textures follow.
    ASSERT_TRUE(KRAccumulatorSetNumberOfSamples(acc, n));
    ASSERT_TRUE(KRAccumulatorStartAccumulation(acc, 0));
    // Summing in double keeps the reference's own rounding far below the 1e-6 tolerance.
    double sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
      // Each channel varies differently, so a lost or repeated sample shifts the mean. For n = 4,
      // red averages (0 + 1 + 2 + 3) / 16 / 4 = 0.09375.
      const RGBA c = {i / 16.0f, 1.0f - i / 32.0f, (i % 3) * 0.3f, i % 2 ? 1.0f : 0.0f};
      for (int k = 0; k < 4; ++k) sum[k] += c[k];
      ASSERT_TRUE(KRAccumulatorAccumulateTexture(acc, texture(3, 2, uniform(3, 2, c))));
    }
    // The caller owns the returned surface and releases it separately from the accumulator.
    KRSurfaceRef mean = KRAccumulatorFinishAccumulation(acc);
    ASSERT_NE(mean, nullptr);
    const Pixels got = kirontest::readSurface(mean);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], sum[i % 4] / n, 1e-6) << n << " samples";
    KRSurfaceRelease(mean);
    KRAccumulatorRelease(acc);
  }
}

TEST_F(DrawTest, AccumulatedQuadsEqualDrawsIntoAClearedSurfaceAccumulated) {
  KRTextureRef t = texture(4, 4, coded(4, 4));
  // The context passed in is the one returned, so the single release at the end balances the
  // create.
  KRDrawContextRef ctx = KRDrawContextWithTexture(KRDrawContextCreate(), t);
  // The quads sit at fractional positions, so linear filtering mixes neighbouring texels and both
  // routes have to mix them alike.
  KRTextureArraySetSamplingAt(KRDrawContextGetTextureArray(ctx), 0, kKRSamplingLinear);
  KRAccumulatorRef viaScratch = KRAccumulatorCreateWithSize(KRMakeSize(8, 8), 0, 0, nullptr);
  KRAccumulatorRef direct = KRAccumulatorCreateWithSize(KRMakeSize(8, 8), 0, 0, nullptr);
  KRSurfaceRef scratch = surface(8, 8);
  for (KRAccumulatorRef a : {viaScratch, direct}) {
    KRAccumulatorSetNumberOfSamples(a, 3);
    KRAccumulatorStartAccumulation(a, 0);
  }
  for (int i = 0; i < 3; ++i) {
    KRVertexXYUV quad[4];
    // The left edge moves through 1.3, 1.55 and 1.8, and the 4 x 4 texture is stretched to 5 x 6,
    // so edges and samples fall between whole pixels.
    KRSetQuadVerticesXYUV(quad, KRMakeRect(1.3 + i * 0.25, 0.7, 5, 6), KRUnitRect);
    // Each sample must start empty, or the scratch route would still contain the previous quads
    // where the new one does not cover them.
    KRSurfaceClear(scratch, KRZeroRGBA);
    ASSERT_TRUE(KRSurfaceDrawTexturedQuad(scratch, quad, nullptr, ctx));
    // The scratch texture is reused, so its contents have to be added before the next clear.
    ASSERT_TRUE(KRAccumulatorAccumulateTexture(viaScratch, KRSurfaceGetTexture(scratch)));
    // The null texture leaves unit 0 to the context's array, as in the scratch draw above.
    ASSERT_TRUE(KRAccumulatorAccumulateTexturedQuad(direct, quad, nullptr, ctx));
  }
  KRSurfaceRef a = KRAccumulatorFinishAccumulation(viaScratch), b = KRAccumulatorFinishAccumulation(direct);
  const Pixels pa = kirontest::readSurface(a), pb = kirontest::readSurface(b);
  for (size_t i = 0; i < pa.size(); ++i) EXPECT_NEAR(pa[i], pb[i], 1e-6) << i;
  KRSurfaceRelease(a);
  KRSurfaceRelease(b);
  KRAccumulatorRelease(viaScratch);
  KRAccumulatorRelease(direct);
  KRDrawContextRelease(ctx);
}

TEST_F(DrawTest, AccumulatorReusesItsSumOnceTheCallerLetsGo) {
  KRAccumulatorRef acc = KRAccumulatorCreateWithSize(KRMakeSize(2, 2), 0, 0, nullptr);
  KRTextureRef one = texture(2, 2, uniform(2, 2, {1, 1, 1, 1}));
  // One white sample out of a declared two gives 1 / 2 = 0.5: the divisor is the declared count,
  // not the number added. The returned surface is the caller's to release.
  auto run = [&](float expected) {
    KRAccumulatorSetNumberOfSamples(acc, 2);
    KRAccumulatorStartAccumulation(acc, 0);
    KRAccumulatorAccumulateTexture(acc, one);
    KRSurfaceRef s = KRAccumulatorFinishAccumulation(acc);
    EXPECT_NEAR(kirontest::readSurface(s)[0], expected, 1e-6);
    return s;
  };
  // Releasing before the next run frees the sum for reuse, so two runs create one surface.
  KRSurfaceRelease(run(0.5f));
  KRSurfaceRelease(run(0.5f));
  EXPECT_EQ(KRAccumulatorGetSurfaceCreationCount(acc), 1);
  // Keeping this result forces the next run onto a second surface, raising the creation count to
  // 2.
  KRSurfaceRef held = run(0.5f);
  KRSurfaceRef next = run(0.5f);  // the held result is left alone
  EXPECT_NE(held, next);
  EXPECT_EQ(KRAccumulatorGetSurfaceCreationCount(acc), 2);
  EXPECT_NEAR(kirontest::readSurface(held)[0], 0.5f, 1e-6);
  KRSurfaceRelease(held);
  KRSurfaceRelease(next);
  // Nothing started: no result; bad sizes and counts are refused.
  EXPECT_EQ(KRAccumulatorFinishAccumulation(acc), nullptr);
  EXPECT_FALSE(KRAccumulatorSetNumberOfSamples(acc, 0));
  KRError err{};
  EXPECT_EQ(KRAccumulatorCreateWithSize(KRMakeSize(0, 2), 0, 0, &err), nullptr);
  EXPECT_NE(err.code, 0);
  KRErrorClear(&err);
  // NaN fails every ordered comparison, so a plain "not above zero" test has to be written to
  // catch it; a null error pointer is accepted here too.
  EXPECT_EQ(KRAccumulatorCreateWithSize(KRMakeSize(NAN, 2), 0, 0, nullptr), nullptr);
  KRAccumulatorRelease(acc);
}

}  // namespace
