// Reference heads, error records, pools, value helpers and the refusal of
// null handles and impossible sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kiron/KRFPClosure.h"
#include "platform/kiron/KRHalfFloat.h"
#include "platform/kiron/KRHistogram.h"
#include "platform/kiron/KRMap.h"
#include "platform/kiron/KRMatrix.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"

namespace {

// Checks the rules that handles share, then a few value helpers. Objects start with one reference,
// and the tests read the count straight from the head to see what retain, autorelease and release
// do to it. Here the texture is only borrowed from the surface, so it is read before the last
// release and never released itself. Calls that can fail report through a KRError record, which is
// cleared before it is used again. The helper tests at the end need no objects and work on plain
// numbers and arrays.
TEST(ObjectModel, HandlesCarryTheSharedHead) {
  KRSurfaceRef surface = KRSurfaceCreate(3, 2, kKRPixelFormat_RGBA8, nullptr);
  ASSERT_NE(surface, nullptr);
  auto* head = reinterpret_cast<_KRUnknownOpaqueRef*>(surface);
  EXPECT_EQ(head->magic, kKRRefMagic);
  EXPECT_EQ(head->refCount, 1);
  EXPECT_TRUE(KRRefIsOfType(surface, KRSurfaceTypeID()));
  EXPECT_FALSE(KRRefIsOfType(surface, KRTextureTypeID()));
  KRTextureRef texture = KRSurfaceGetTexture(surface);
  EXPECT_TRUE(KRRefIsOfType(texture, KRTextureTypeID()));
  EXPECT_EQ(KRSurfaceRetain(surface), surface);
  EXPECT_EQ(head->refCount, 2);
  KRRelease(surface);  // generic release through the head
  EXPECT_EQ(head->refCount, 1);
  EXPECT_EQ(KRTextureGetWidth(texture), 3);
  KRSurfaceRelease(surface);
  EXPECT_FALSE(KRRefIsOfType(nullptr, KRSurfaceTypeID()));
}

TEST(ObjectModel, AtomicCountsAnswerTheNewValue) {
  volatile int32_t n = 5;
  EXPECT_EQ(KRAtomicInc_int32(&n), 6);
  EXPECT_EQ(KRAtomicDec_int32(&n), 5);
}

TEST(ObjectModel, ErrorRecordIsZeroedAndFilledWithCopies) {
  KRError err{};
  // Garbage goes into the head first, because err{} has already zeroed it and the check for 0
  // below would pass even if KRErrorSet left the head alone.
  std::memset(err.head, 0xAB, sizeof err.head);
  KRErrorSet(&err, 42, "Where", "what happened");
  EXPECT_EQ(err.head[0], 0);
  EXPECT_EQ(err.code, 42);
  EXPECT_STREQ(err.location, "Where");
  EXPECT_STREQ(err.description, "what happened");
  EXPECT_EQ(err.reserved1, nullptr);
  KRErrorClear(&err);
  EXPECT_EQ(err.location, nullptr);
}

TEST(ObjectModel, PoolReleasesAutoreleasedObjects) {
  KRPoolRef outer = KRPoolCreateForThread();
  KRMapRef map = KRMapCreateMutable();
  // The count goes from 1 to 2. The outer pool takes over one of the two references, so after that
  // pool is released the map still lives with a count of 1, which can then be read.
  KRMapRetain(map);
  KRAutorelease(map);
  KRPoolRef inner = KRPoolCreateForThread();
  EXPECT_EQ(KRPoolGetCurrent(), inner);
  KRPoolRelease(inner);
  EXPECT_EQ(KRPoolGetCurrent(), outer);
  EXPECT_EQ(KRPoolGetObjectCount(outer), 1);
  KRPoolRelease(outer);
  EXPECT_EQ(reinterpret_cast<_KRUnknownOpaqueRef*>(map)->refCount, 1);
  KRMapDestroy(map);
  EXPECT_EQ(KRPoolGetCurrent(), nullptr);
}

struct BadSize {
  int32_t width, height;
};

class RefusesBadSizes : public ::testing::TestWithParam<BadSize> {};

TEST_P(RefusesBadSizes, ForSurfacesTexturesAndPixelBuffers) {
  auto [w, h] = GetParam();
  KRError err{};
  EXPECT_EQ(KRSurfaceCreate(w, h, kKRPixelFormat_RGBA8, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  EXPECT_STREQ(err.location, "KRSurfaceCreate");
  KRErrorClear(&err);
  // Null pixels with 0 row bytes are accepted for a valid size, as the texture array test does
  // with 2 by 3, so this refusal comes from the size alone.
  EXPECT_EQ(KRTextureCreateWithData(w, h, kKRPixelFormat_RGBA8, nullptr, 0, 0, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  EXPECT_EQ(KRPixelBufferCreate(nullptr, w, h, kKRPixelFormat_RGBA8, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusesBadSizes,
                         ::testing::Values(BadSize{0, 4}, BadSize{4, 0}, BadSize{-1, 4}, BadSize{4, -7},
                                           BadSize{100000, 2}));

TEST(ObjectModel, UnknownPixelFormatAndShortRowsAreRefused) {
  KRError err{};
  EXPECT_EQ(KRSurfaceCreate(2, 2, 9, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  // Two RGBA8 pixels need 8 bytes a row, and 16 bytes hold two such rows; the 4 passed below is
  // too short.
  uint8_t pixels[16] = {};
  EXPECT_EQ(KRTextureCreateWithData(2, 2, kKRPixelFormat_RGBA8, pixels, 4, 0, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
}

TEST(ObjectModel, NullHandlesAreHarmless) {
  KRSurfaceRelease(nullptr);
  KRTextureRelease(nullptr);
  KRPixelBufferRelease(nullptr);
  KRShaderRelease(nullptr);
  KRTextureArrayRelease(nullptr);
  KRDrawContextRelease(nullptr);
  KRMapDestroy(nullptr);
  KRFPClosureDestroy(nullptr);
  KRFPClosureContextDestroy(nullptr);
  EXPECT_EQ(KRSurfaceGetSize(nullptr).width, 0);
  EXPECT_EQ(KRSurfaceGetTexture(nullptr), nullptr);
  // A null surface reports size 0 by 0, yet it must not count as matching that size.
  EXPECT_FALSE(KRSurfaceMatchesSize(nullptr, KRMakeSize(0, 0)));
  EXPECT_FALSE(KRSurfaceClear(nullptr, KRWhiteRGBA));
  EXPECT_FALSE(KRSurfaceFlush(nullptr));
  EXPECT_FALSE(KRSurfaceCopyTexture(nullptr, nullptr, nullptr));
  EXPECT_FALSE(KRSurfaceDrawPrimitive(nullptr, kKRPrimitive_Quads, nullptr, 4, 0, nullptr));
  EXPECT_EQ(KRTextureGetSize(nullptr).height, 0);
  EXPECT_EQ(KRTextureArrayAt(nullptr, 0), nullptr);
  EXPECT_EQ(KRTextureArrayInUseCount(nullptr), 0);
  EXPECT_EQ(KRPixelBufferLockPixels(nullptr, nullptr), nullptr);
  EXPECT_FALSE(KRPixelBufferUnlockPixels(nullptr));
  KRError err{};
  EXPECT_EQ(KRPixelBufferGetTexture(nullptr, &err), nullptr);
  EXPECT_EQ(err.code, kKRError_InvalidArgument);
  KRErrorClear(&err);
  // A pointer that is not a handle of the asked kind is refused too.
  KRMapRef map = KRMapCreateMutable();
  // The map is a live object with a head of its own, so it is the type that must tell it apart
  // from a surface.
  EXPECT_EQ(KRSurfaceGetSize(reinterpret_cast<KRSurfaceRef>(map)).width, 0);
  KRMapDestroy(map);
}

TEST(ObjectModel, TextureArrayCountsEntriesInUse) {
  KRTextureRef t = KRTextureCreateWithData(2, 3, kKRPixelFormat_RGBA8, nullptr, 0, 0, nullptr);
  KRTextureRef entries[8] = {t, nullptr, t};
  KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(entries, 8);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(KRTextureArrayInUseCount(array), 2);
  EXPECT_EQ(KRTextureArrayAt(array, 2), t);
  EXPECT_EQ(KRTextureArrayAt(array, 8), nullptr);
  KRTextureArraySetSamplingAt(array, 2, kKRSamplingLinear);
  EXPECT_EQ(KRTextureArrayGetSamplingAt(array, 2), kKRSamplingLinear);
  // The limit is 8 entries. The local array has no ninth slot, so the count must be refused before
  // the entries are read.
  EXPECT_EQ(KRTextureArrayCreateWithTexturesAndCount(entries, 9), nullptr);
  EXPECT_EQ(KRTextureArrayCreateWithTexturesAndCount(entries, -1), nullptr);
  KRTextureRelease(t);  // the array still holds it
  EXPECT_EQ(KRTextureGetHeight(KRTextureArrayAt(array, 0)), 3);
  KRTextureArrayRelease(array);
}

TEST(HalfFloat, RoundsToNearestEven) {
  struct Case {
    float value;
    uint16_t half;
  };
  // Near 1, halves are 1/1024 apart, so 1 + 1/2048 lies midway between 0x3C00 and 0x3C01 and goes
  // to the even one. The same rule holds at the bottom: 8.940697e-8 is one and a half times the
  // smallest subnormal and goes to 0x0002, while 6.097555e-5 is 1023 times it, the largest
  // subnormal.
  const Case cases[] = {
      {0.0f, 0x0000},           {-0.0f, 0x8000},          {1.0f, 0x3C00},
      {-2.0f, 0xC000},          {65504.0f, 0x7BFF},       {65520.0f, 0x7C00},  // ties up to infinity
      {1.0f + 1.0f / 2048, 0x3C00},                                               // tie, even below
      {1.0f + 3.0f / 2048, 0x3C02},                                               // tie, even above
      {1.0f + 1.5f / 2048, 0x3C01},                                               // above the tie
      {5.9604645e-8f, 0x0001},  {2.9802322e-8f, 0x0000},                          // smallest subnormal; its half
      {8.940697e-8f, 0x0002},   {6.097555e-5f, 0x03FF},   {1e10f, 0x7C00},
  };
  for (const Case& c : cases) EXPECT_EQ(KRHalfFromFloat(c.value), c.half) << c.value;
  EXPECT_EQ(KRHalfFromFloat(__builtin_inff()), 0x7C00);
  EXPECT_EQ(KRHalfFromFloat(__builtin_nanf("")) & 0x7C00, 0x7C00);
  EXPECT_NE(KRHalfFromFloat(__builtin_nanf("")) & 0x03FF, 0);
  // These are all the non-negative finite halves. A float holds each of them exactly, so
  // converting back must give the same bits.
  for (uint32_t h = 0; h < 0x7C00; ++h)
    ASSERT_EQ(KRHalfFromFloat(KRFloatFromHalf(uint16_t(h))), h) << "round trip of " << h;
  // The bulk converter (hardware path where present) agrees with the scalar one.
  std::vector<float> values;
  for (const Case& c : cases) values.push_back(c.value);
  for (int i = 0; i < 4000; ++i) values.push_back(float(i - 2000) * 0.37f + 1.0f / 4096);
  std::vector<uint16_t> bulk(values.size());
  KRConvertFloatToHalf(values.data(), bulk.data(), values.size());
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(bulk[i], KRHalfFromFloat(values[i])) << values[i];
}

TEST(Helpers, MatrixTransposeInPlace) {
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = i;
  // Source and target are the same array, so an element must be kept before its mirror overwrites
  // it: m[1] and m[4] trade values, whereas a plain copy loop would leave 4 in both.
  KR4x4MatrixTranspose(m, m);
  EXPECT_EQ(m[1], 4);
  EXPECT_EQ(m[4], 1);
  EXPECT_EQ(m[15], 15);
  EXPECT_EQ(m[3], 12);
}

TEST(Helpers, HistogramCountsEachChannel) {
  // Each row is two pixels, 8 bytes, plus 4 bytes of padding. The padding is 0, so reading it as a
  // pixel would raise the count of red 0 above 3.
  uint8_t image[2][12] = {{0, 10, 255, 255, 0, 10, 3, 255, 0, 0, 0, 0}, {9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}};
  uint32_t table[1024];
  // The counts come out right only if the function clears the table first. Its 1024 entries are
  // 256 each for red, green, blue and alpha, in that order.
  std::memset(table, 0xFF, sizeof table);
  ASSERT_TRUE(KRImageCalcHistogram_RGBA_int8(2, 2, image, 12, table));
  EXPECT_EQ(table[0], 3u);        // red 0 three times
  EXPECT_EQ(table[9], 1u);
  EXPECT_EQ(table[256 + 10], 2u);
  EXPECT_EQ(table[512 + 255], 1u);
  EXPECT_EQ(table[768 + 255], 2u);
  EXPECT_FALSE(KRImageCalcHistogram_RGBA_int8(2, 2, image, 4, table));  // rows too short
  EXPECT_FALSE(KRImageCalcHistogram_RGBA_int8(2, 2, nullptr, 12, table));
}

}  // namespace
