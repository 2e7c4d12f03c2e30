// Helpers shared by the imaging-layer tests: float images in and out of the
// GPU, and one-pass renders of program text on the real GL implementation.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"

namespace kirontest {

using Pixels = std::vector<float>;  // RGBA floats, row 0 first

inline KRTextureRef makeFloatTexture(int w, int h, const Pixels& pixels) {
  KRError err{};
  KRTextureRef t = KRTextureCreateWithData(w, h, kKRPixelFormat_RGBAFloat, pixels.data(), size_t(w) * 16, 0, &err);
  EXPECT_NE(t, nullptr) << (err.description ? err.description : "");
  KRErrorClear(&err);
  return t;
}

inline Pixels readSurface(KRSurfaceRef surface) {
  KRSize size = KRSurfaceGetSize(surface);
  int w = int(size.width), h = int(size.height);
  KRError err{};
  KRPixelBufferRef pb = KRPixelBufferCreate(nullptr, w, h, kKRPixelFormat_RGBAFloat, &err);
  EXPECT_TRUE(KRSurfaceCopyContentsIntoPixelBuffer(surface, pb, &err)) << (err.description ? err.description : "");
  KRErrorClear(&err);
  size_t rowBytes = 0;
  auto* base = static_cast<const uint8_t*>(KRPixelBufferLockPixels(pb, &rowBytes));
  Pixels out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::memcpy(out.data() + size_t(y) * w * 4, base + size_t(y) * rowBytes, size_t(w) * 16);
  KRPixelBufferUnlockPixels(pb);
  KRPixelBufferRelease(pb);
  return out;
}

inline KRShaderRef compile(const std::string& text) {
  KRError err{};
  KRShaderRef s = KRShaderCreateWithString(text.c_str(), text.size(), 1, 0, &err);
  EXPECT_NE(s, nullptr) << (err.description ? err.description : "") << "\n" << text;
  KRErrorClear(&err);
  return s;
}

// Draws `shader` over the whole surface with `textures` on units 0..n-1, the
// way the render engine draws a single pass.
inline void drawPass(KRSurfaceRef surface, KRShaderRef shader, std::vector<KRTextureRef> textures = {}) {
  textures.resize(8, nullptr);
  KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(textures.data(), 8);
  KRDrawContextRef ctx = KRDrawContextCreate();
  KRDrawContextSetTextureArray(ctx, array);
  KRDrawContextSetShader(ctx, shader);
  KRDrawContextSetFlags(ctx, kKRDrawFlag_ReplaceContents);
  KRSize size = KRSurfaceGetSize(surface);
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, KRMakeRect(0, 0, size.width, size.height), KRUnitRect);
  EXPECT_TRUE(KRSurfaceDrawPrimitive(surface, kKRPrimitive_Quads, quad, 4, 0, ctx));
  KRDrawContextRelease(ctx);
  KRTextureArrayRelease(array);
}

// Holds the GPU access lock for a test.
class GPUTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(KRSurfaceBeginAccessOnThread(nullptr)) << accessError(); }
  void TearDown() override { KRSurfaceEndAccessOnThread(nullptr); }
  static std::string accessError() {
    char* text = KRSurfaceBuildThreadAccessErrorString();
    std::string s = text ? text : "";
    kr_free(text);
    return s;
  }
};

}  // namespace kirontest
