// Real renders on the GL implementation: programs, texture coordinates,
// parameters, copies, clears, regions and program errors.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/kiron/KironTestSupport.h"

using namespace kirontest;

namespace {

class RenderTest : public GPUTest {};

// Red is x / w and green y / h, so a colour tells which texel it came from. In a 16-wide image
// texel 3 has red 3/16 = 0.1875, and the last has 15/16, never 1. Tests compute their expected
// values from this, so a change here changes them too.
Pixels gradient(int w, int h) {
  Pixels p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* px = &p[(size_t(y) * w + x) * 4];
      px[0] = x / float(w);
      px[1] = y / float(h);
      px[2] = 0.25f;
      px[3] = 1.0f;
    }
  return p;
}

TEST_F(RenderTest, InvertsAnInputTexture) {
  const int w = 16, h = 8;
  KRTextureRef input = makeFloatTexture(w, h, gradient(w, h));
  KRSurfaceRef out = KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr);
  ASSERT_NE(out, nullptr);
  // RECT textures are addressed in pixels, not in 0..1. The write masks keep the two halves apart:
  // only red, green and blue are inverted, and alpha is copied by its own instruction, which is
  // why the loop below treats component 3 of a pixel differently.
  KRShaderRef shader = compile(
      "!!ARBfp1.0\nTEMP c;\nTEX c, fragment.texcoord[0], texture[0], RECT;\n"
      "SUB result.color.rgb, 1.0, c;\nMOV result.color.a, c.a;\nEND");
  drawPass(out, shader, {input});
  Pixels got = readSurface(out), in = gradient(w, h);
  for (size_t i = 0; i < got.size(); ++i) {
    float expected = (i % 4 == 3) ? in[i] : 1.0f - in[i];
    ASSERT_NEAR(got[i], expected, 1e-6) << "component " << i;
  }
  KRShaderRelease(shader);
  KRSurfaceRelease(out);
  KRTextureRelease(input);
}

TEST_F(RenderTest, ReadsProgramLocalParameters) {
  // Places 0 and 3 are added, so the result shows that both setters, the one taking four numbers
  // and the one taking a float array, reach the place they name: 0.5 + 0.25 = 0.75, -2 + 0.5 =
  // -1.5, 7.25 + 0 and 1 + 0.
  KRSurfaceRef out = KRSurfaceCreate(4, 4, kKRPixelFormat_RGBAFloat, nullptr);
  KRShaderRef shader = compile("!!ARBfp1.0\nPARAM p = program.local[0];\nPARAM q = program.local[3];\n"
                               "ADD result.color, p, q;\nEND");
  ASSERT_TRUE(KRShaderSetParameter(shader, 0, 0.5, -2.0, 7.25, 1.0));
  float q[4] = {0.25f, 0.5f, 0.0f, 0.0f};
  ASSERT_TRUE(KRShaderSetParameterf(shader, 3, q));
  // Valid places run from 0 to the maximum count minus one. The calls just outside both ends
  // return false, and the draw that follows shows they left places 0 and 3 as they were.
  EXPECT_FALSE(KRShaderSetParameter(shader, KRShaderMaxParameterCount(), 0, 0, 0, 0));
  EXPECT_FALSE(KRShaderSetParameter(shader, -1, 0, 0, 0, 0));
  drawPass(out, shader);
  Pixels got = readSurface(out);
  // Values outside 0..1 survive: surfaces keep float precision.
  EXPECT_FLOAT_EQ(got[0], 0.75f);
  EXPECT_FLOAT_EQ(got[1], -1.5f);
  EXPECT_FLOAT_EQ(got[2], 7.25f);
  EXPECT_FLOAT_EQ(got[3], 1.0f);
  KRShaderRelease(shader);
  KRSurfaceRelease(out);
}

// Units 0 and 1 hold textures of different sizes; each is sampled at its own
// pixel coordinates, and texcoord[7] is the normalized position.
TEST_F(RenderTest, GivesEachUnitItsOwnPixelCoordinatesAndSet7Normalized) {
  const int w = 8, h = 4;
  // The list given to drawPass sets the units: the first texture goes to unit 0, the second to
  // unit 1. The second is twice the output in both directions, so its coordinates must advance two
  // texels per output pixel.
  KRTextureRef big = makeFloatTexture(16, 8, gradient(16, 8));
  KRTextureRef same = makeFloatTexture(w, h, gradient(w, h));
  KRSurfaceRef out = KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr);
  KRShaderRef shader = compile(
      "!!ARBfp1.0\nTEMP a, b;\n"
      "MOV a, fragment.texcoord[0];\nMOV b, fragment.texcoord[1];\n"
      "MOV result.color.r, a.x;\nMOV result.color.g, b.x;\n"
      "MOV result.color.b, fragment.texcoord[7].x;\nMOV result.color.a, fragment.texcoord[7].y;\nEND");
  drawPass(out, shader, {same, big});
  Pixels got = readSurface(out);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Coordinates are taken at pixel centres, hence the half. For x = 3, unit 0 gives 3.5, unit
      // 1 gives 7.0 and set 7 gives 3.5 / 8 = 0.4375.
      const float* px = &got[(size_t(y) * w + x) * 4];
      EXPECT_NEAR(px[0], x + 0.5f, 1e-4);             // unit 0: 8 pixels wide
      EXPECT_NEAR(px[1], 2.0f * (x + 0.5f), 1e-4);    // unit 1: 16 pixels wide
      EXPECT_NEAR(px[2], (x + 0.5f) / w, 1e-5);
      EXPECT_NEAR(px[3], (y + 0.5f) / h, 1e-5);
    }
  // Sampling both: output pixel x reads texel x of unit 0 (red x/8) and texel
  // 2x+1 of unit 1 (red (2x+1)/16), so red differs by exactly -1/16.
  KRShaderRef sample = compile(
      "!!ARBfp1.0\nTEMP a, b;\nTEX a, fragment.texcoord[0], texture[0], RECT;\n"
      "TEX b, fragment.texcoord[1], texture[1], RECT;\nSUB result.color, a, b;\nEND");
  drawPass(out, sample, {same, big});
  Pixels diff = readSurface(out);
  // For x = 3 the coordinate in unit 1 is 7.0, the edge between texels 6 and 7. Nearest sampling
  // takes texel 7, giving 3/8 - 7/16 = -1/16. Linear filtering would average the two texels and
  // give -1/32, so this also pins down the filter. Only red is checked, hence the step of 4.
  for (size_t i = 0; i < diff.size(); i += 4) EXPECT_NEAR(diff[i], -1.0f / 16, 1e-6);
  KRShaderRelease(sample);
  KRShaderRelease(shader);
  KRSurfaceRelease(out);
  KRTextureRelease(same);
  KRTextureRelease(big);
}

TEST_F(RenderTest, BadProgramReportsGLPositionAndMessage) {
  // The unknown name stands in the second line. The head before it is 10 characters long, which is
  // where the lower bound on the reported position comes from.
  const std::string text = "!!ARBfp1.0\nMOV result.color, nosuchthing;\nEND";
  KRError err{};
  KRShaderRef shader = KRShaderCreateWithString(text.c_str(), text.size(), 1, 0, &err);
  EXPECT_EQ(shader, nullptr);
  EXPECT_EQ(err.code, kKRError_ProgramCompile);
  ASSERT_NE(err.description, nullptr);
  std::string message = err.description;
  EXPECT_NE(message.find("position "), std::string::npos) << message;
  // The 9 skips the word "position" and its space, so that atoi starts at the first digit.
  int position = std::atoi(message.c_str() + message.find("position ") + 9);
  EXPECT_GT(position, 10) << message;  // inside the second line, past the head
  EXPECT_LE(position, int(text.size()));
  EXPECT_STREQ(err.location, "KRShaderCreateWithString");
  KRErrorClear(&err);

  // Unknown format and empty text are bad arguments.
  EXPECT_EQ(KRShaderCreateWithString(text.c_str(), text.size(), 7, 0, &err), nullptr);
  // Callers can tell these two refusals from a program that GL rejects by the code:
  // InvalidArgument here, ProgramCompile above. The record is cleared between calls because all
  // three share it.
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  EXPECT_EQ(KRShaderCreateWithString(nullptr, 0, 1, 0, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
}

TEST_F(RenderTest, CopyTextureWithShaderAndWithDrawContext) {
  const int w = 6, h = 5;
  Pixels in = gradient(w, h);
  KRTextureRef input = makeFloatTexture(w, h, in);
  KRSurfaceRef out = KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr);
  // With neither shader nor context the copy is plain, and from float texture to float surface it
  // must be exact, so whole images are compared without a tolerance.
  ASSERT_TRUE(KRSurfaceCopyTexture(out, input, nullptr));
  EXPECT_EQ(readSurface(out), in);

  KRShaderRef twice = compile(
      "!!ARBfp1.0\nTEMP c;\nTEX c, fragment.texcoord[0], texture[0], RECT;\nADD result.color, c, c;\nEND");
  ASSERT_TRUE(KRSurfaceCopyTextureWithShader(out, input, twice));
  Pixels got = readSurface(out);
  // Component 4 * 7 is the red of pixel 7, which is (1, 1) in an image 6 wide: 1/6 in the input,
  // 1/3 after doubling.
  EXPECT_FLOAT_EQ(got[4 * 7], 2 * in[4 * 7]);

  // The pool has to exist before the context is made, since the context is autoreleased into it.
  // That is why no release of ctx appears below: releasing the pool ends it, and ctx must not be
  // used afterwards.
  KRPoolRef pool = KRPoolCreateForThread();
  KRDrawContextRef ctx = KRDrawContextWithTexturesAndCount(nullptr, &input, 1);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(KRPoolGetObjectCount(pool), 1);  // autoreleased
  KRDrawContextSetShader(ctx, twice);
  // A null texture means that the context supplies the input as well as the shader. The result
  // must equal that of the call that took both directly.
  ASSERT_TRUE(KRSurfaceCopyTexture(out, nullptr, ctx));
  EXPECT_EQ(readSurface(out), got);
  KRPoolRelease(pool);

  // A surface cannot draw its own texture into itself.
  EXPECT_FALSE(KRSurfaceCopyTexture(out, KRSurfaceGetTexture(out), nullptr));
  KRShaderRelease(twice);
  KRSurfaceRelease(out);
  KRTextureRelease(input);
}

TEST_F(RenderTest, ClearsWholeSurfaceAndRegion) {
  KRSurfaceRef out = KRSurfaceCreate(4, 4, kKRPixelFormat_RGBAFloat, nullptr);
  // 2.0 and -1.0 lie outside 0..1 on purpose: a clear of a float surface must not clamp them.
  ASSERT_TRUE(KRSurfaceClear(out, KRMakeRGBA(0.5, 2.0, -1.0, 1.0)));
  // The region starts at x = 2 in row 0 and is two pixels wide and one high, so it covers pixels 2
  // and 3. Pixel 6, at (2, 1), is the first one below it and must keep the first clear's colour.
  ASSERT_TRUE(KRSurfaceClearRegion(out, KRMakeRect(2, 0, 2, 1), KRWhiteRGBA));
  Pixels got = readSurface(out);
  EXPECT_FLOAT_EQ(got[0], 0.5f);
  EXPECT_FLOAT_EQ(got[1], 2.0f);
  EXPECT_FLOAT_EQ(got[2], -1.0f);
  EXPECT_FLOAT_EQ(got[4 * 2], 1.0f);      // (2, 0) cleared white
  EXPECT_FLOAT_EQ(got[4 * 3 + 2], 1.0f);  // (3, 0)
  EXPECT_FLOAT_EQ(got[4 * 6], 0.5f);      // (2, 1) untouched
  KRSurfaceRelease(out);
}

TEST_F(RenderTest, ImagePlaneRegionMapsPositionsOntoTheSurface) {
  KRSurfaceRef out = KRSurfaceCreate(4, 4, kKRPixelFormat_RGBAFloat, nullptr);
  // The region is 8 units wide on a 4-pixel surface, so a pixel spans 2 units and position p lands
  // at (p + 2) / 2. The clear below runs from 0 to 4, which gives 1 to 3, that is pixels 1 and 2
  // in both directions; pixels 0 and 3 stay zero.
  ASSERT_TRUE(KRSurfaceSetImagePlaneRegion(out, KRMakeRect(-2, -2, 8, 8)));
  KRRect r = KRSurfaceGetImagePlaneRegion(out);
  EXPECT_EQ(r.origin.x, -2);
  EXPECT_EQ(r.size.width, 8);
  KRSurfaceClear(out, KRZeroRGBA);
  // Clearing image-plane (0,0)-(2,2) covers surface pixels (1,1)-(2,2).
  KRSurfaceClearRegion(out, KRMakeRect(0, 0, 4, 4), KRWhiteRGBA);
  Pixels got = readSurface(out);
  EXPECT_FLOAT_EQ(got[0], 0.0f);
  EXPECT_FLOAT_EQ(got[(1 * 4 + 1) * 4], 1.0f);
  EXPECT_FLOAT_EQ(got[(2 * 4 + 2) * 4], 1.0f);
  EXPECT_FLOAT_EQ(got[(3 * 4 + 3) * 4], 0.0f);
  // A zero rectangle is not an empty region but a reset: the region goes back to the surface's own
  // size, 4 wide. A negative width is refused.
  ASSERT_TRUE(KRSurfaceSetImagePlaneRegion(out, KRZeroRect));
  EXPECT_EQ(KRSurfaceGetImagePlaneRegion(out).size.width, 4);
  EXPECT_FALSE(KRSurfaceSetImagePlaneRegion(out, KRMakeRect(0, 0, -1, 3)));
  KRSurfaceRelease(out);
}

TEST_F(RenderTest, DrawWithoutReplaceFlagBlendsOver) {
  KRSurfaceRef out = KRSurfaceCreate(2, 2, kKRPixelFormat_RGBAFloat, nullptr);
  // The shader's colour is taken as already multiplied by its alpha: the result is source + (1 -
  // alpha) * destination. Red becomes 0.5 + 0.5 * 0 = 0.5, where a second multiplication would
  // give 0.25, and blue becomes 0 + 0.5 * 1 = 0.5.
  KRSurfaceClear(out, KRMakeRGBA(0, 0, 1, 1));
  KRShaderRef half = compile("!!ARBfp1.0\nMOV result.color, {0.5, 0, 0, 0.5};\nEND");
  KRDrawContextRef ctx = KRDrawContextCreate();
  KRDrawContextSetShader(ctx, half);
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, KRMakeRect(0, 0, 2, 2), KRUnitRect);
  ASSERT_TRUE(KRSurfaceDrawPrimitive(out, kKRPrimitive_Quads, quad, 4, 0, ctx));
  Pixels got = readSurface(out);
  EXPECT_FLOAT_EQ(got[0], 0.5f);
  EXPECT_FLOAT_EQ(got[2], 0.5f);
  // A count that makes no quad, or a vertex that is not finite, draws nothing
  // (a context without a shader draws with the copy program: DrawTest).
  EXPECT_FALSE(KRSurfaceDrawPrimitive(out, kKRPrimitive_Quads, quad, 3, 0, ctx));
  // The count is right again in the next call, so the NaN alone causes the refusal. One bad vertex
  // is enough to reject the whole draw.
  quad[2].x = NAN;
  EXPECT_FALSE(KRSurfaceDrawPrimitive(out, kKRPrimitive_Quads, quad, 4, 0, ctx));
  KRDrawContextRelease(ctx);
  KRShaderRelease(half);
  KRSurfaceRelease(out);
}

TEST_F(RenderTest, HalfFloatSurfaceReadsBackInEveryFormat) {
  KRSurfaceRef out = KRSurfaceCreate(3, 2, kKRPixelFormat_RGBAHalf, nullptr);
  // These values are exact in half floats, so any rounding seen comes from the conversion to
  // bytes: 0.25 * 255 = 63.75 becomes 64 and 0.5 * 255 = 127.5 becomes 128. The double buffer
  // keeps the 1.5 that the byte buffer clamps.
  KRSurfaceClear(out, KRMakeRGBA(0.25, 1.5, 0.5, 1.0));
  KRPixelBufferRef bytes = KRPixelBufferCreate(nullptr, 3, 2, kKRPixelFormat_RGBA8, nullptr);
  KRPixelBufferRef doubles = KRPixelBufferCreate(nullptr, 3, 2, kKRPixelFormat_RGBADouble, nullptr);
  ASSERT_TRUE(KRSurfaceCopyContentsIntoPixelBuffer(out, bytes, nullptr));
  ASSERT_TRUE(KRSurfaceCopyContentsIntoPixelBuffer(out, doubles, nullptr));
  // Only the first pixel is read, so the row length is not asked for. The pointers are used only
  // until their buffers are unlocked.
  auto* b = static_cast<const uint8_t*>(KRPixelBufferLockPixels(bytes, nullptr));
  EXPECT_EQ(b[0], 64);
  EXPECT_EQ(b[1], 255);  // clamped
  EXPECT_EQ(b[2], 128);
  auto* d = static_cast<const double*>(KRPixelBufferLockPixels(doubles, nullptr));
  EXPECT_EQ(d[1], 1.5);
  KRPixelBufferUnlockPixels(bytes);
  KRPixelBufferUnlockPixels(doubles);
  // Mismatched sizes are refused with a record.
  KRPixelBufferRef small = KRPixelBufferCreate(nullptr, 2, 2, kKRPixelFormat_RGBA8, nullptr);
  KRError err{};
  EXPECT_FALSE(KRSurfaceCopyContentsIntoPixelBuffer(out, small, &err));
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  KRPixelBufferRelease(small);
  KRPixelBufferRelease(bytes);
  KRPixelBufferRelease(doubles);
  KRSurfaceRelease(out);
}

}  // namespace
