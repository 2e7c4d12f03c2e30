// The compiled-program cache: exact-text keys, least-recently-used eviction,
// rejected texts not kept, and shaders sharing one GL program that still
// render with their own parameters.
#include <gtest/gtest.h>

#include <string>

#include "platform/kiron/ContextResources.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/KRError.h"
#include "platform/kiron/ProgramCache.h"
#include "tests/kiron/KironTestSupport.h"

using namespace kiron;
using namespace kirontest;

namespace {

// A cache whose "compiler" hands out numbers and counts its calls. No lock
// is held, so dropping the fake programs touches no GL.
struct CountingCache {
  ProgramCache cache;
  uint32_t compiles = 0;
  explicit CountingCache(size_t capacity) : cache(capacity) {}
  uint32_t get(const std::string& text, uint32_t format = 1) {
    return cache.program(format, text, [&] { return 1000 + ++compiles; })->id();
  }
};

TEST(ProgramCache, ATextDifferingByOneCharacterIsAnotherProgram) {
  CountingCache c(8);
  uint32_t a = c.get("MOV result.color, {0.25};"), b = c.get("MOV result.color, {0.75};");
  EXPECT_NE(a, b);
  EXPECT_EQ(c.get("MOV result.color, {0.25};"), a);
  EXPECT_EQ(c.get(std::string("MOV result.color, {0.25};") + '\0'), 1003u);  // bytes after the text count too
  EXPECT_EQ(c.get("MOV result.color, {0.25};", 2), 1004u);                   // so does the format
  EXPECT_EQ(c.compiles, 4u);
  EXPECT_EQ(c.cache.hits(), 1u);
  EXPECT_EQ(c.cache.misses(), 4u);
}

TEST(ProgramCache, EvictsTheLeastRecentlyUsed) {
  CountingCache c(3);
  uint32_t a = c.get("a"), b = c.get("b");
  c.get("c");
  EXPECT_EQ(c.get("a"), a);  // a is now the most recent; b the least
  c.get("d");                // evicts b
  EXPECT_EQ(c.cache.size(), 3u);
  EXPECT_EQ(c.get("a"), a);
  EXPECT_NE(c.get("b"), b);  // compiled again, evicting c
  EXPECT_EQ(c.compiles, 5u);
  c.cache.setCapacity(1);
  EXPECT_EQ(c.cache.size(), 1u);
  EXPECT_EQ(c.get("b"), 1005u);  // the most recent stays
}

TEST(ProgramCache, AProgramInUseOutlivesItsEviction) {
  CountingCache c(1);
  auto held = c.cache.program(1, "kept", [] { return 7u; });
  c.get("other");
  EXPECT_EQ(c.cache.size(), 1u);
  EXPECT_EQ(held->id(), 7u);
}

TEST(ProgramCache, ARejectedTextIsNotKept) {
  ProgramCache cache(4);
  EXPECT_THROW(cache.program(1, "bad", []() -> uint32_t { throw std::runtime_error("rejected"); }),
               std::runtime_error);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.program(1, "bad", [] { return 9u; })->id(), 9u);
}

class ProgramCacheGL : public GPUTest {
 protected:
  ProgramCache& programs() { return GPUAccessLock::shared().resources().programs(); }
};

const char kParameterProgram[] = "!!ARBfp1.0\nMOV result.color, program.local[2];\nEND";

TEST_F(ProgramCacheGL, ShadersOfOneTextShareAProgramButNotTheirParameters) {
  const uint64_t misses = programs().misses();
  KRShaderRef a = compile(kParameterProgram), b = compile(kParameterProgram);
  EXPECT_EQ(programs().misses(), misses + 1);
  KRShaderSetParameter(a, 2, 0.25, 0.5, 0.75, 1.0);
  KRSurfaceRef s = KRSurfaceCreate(4, 4, kKRPixelFormat_RGBAFloat, nullptr);
  drawPass(s, a);
  EXPECT_EQ(readSurface(s)[2], 0.75f);
  drawPass(s, b);  // b never set place 2: it reads zero, not a's value
  EXPECT_EQ(readSurface(s)[2], 0.0f);
  KRShaderRelease(a);
  drawPass(s, b);
  EXPECT_EQ(readSurface(s)[3], 0.0f);
  KRShaderRelease(b);
  KRSurfaceRelease(s);
}

TEST_F(ProgramCacheGL, TextsDifferingByOneCharacterRenderTheirOwnResults) {
  KRShaderRef low = compile("!!ARBfp1.0\nMOV result.color, {0.25, 0, 0, 1};\nEND");
  KRShaderRef high = compile("!!ARBfp1.0\nMOV result.color, {0.75, 0, 0, 1};\nEND");
  KRSurfaceRef s = KRSurfaceCreate(4, 4, kKRPixelFormat_RGBAFloat, nullptr);
  drawPass(s, low);
  EXPECT_EQ(readSurface(s)[0], 0.25f);
  drawPass(s, high);
  EXPECT_EQ(readSurface(s)[0], 0.75f);
  KRShaderRelease(low);
  KRShaderRelease(high);
  KRSurfaceRelease(s);
}

TEST_F(ProgramCacheGL, AnEvictedProgramStillRendersForItsShader) {
  const size_t capacity = programs().capacity();
  KRShaderRef kept = compile("!!ARBfp1.0\nMOV result.color, {0.5, 0.125, 0, 1};\nEND");
  programs().setCapacity(1);
  KRShaderRef other = compile("!!ARBfp1.0\nMOV result.color, {0, 0, 0.5, 1};\nEND");
  KRSurfaceRef s = KRSurfaceCreate(4, 4, kKRPixelFormat_RGBAFloat, nullptr);
  drawPass(s, kept);
  EXPECT_EQ(readSurface(s)[1], 0.125f);
  programs().setCapacity(capacity);
  KRShaderRelease(kept);
  KRShaderRelease(other);
  KRSurfaceRelease(s);
}

TEST_F(ProgramCacheGL, ARejectedProgramIsReportedEveryTime) {
  const size_t before = programs().size();
  for (int i = 0; i < 2; ++i) {
    KRError err{};
    const char text[] = "!!ARBfp1.0\nNOPE result.color;\nEND";
    EXPECT_EQ(KRShaderCreateWithString(text, sizeof text - 1, 1, 0, &err), nullptr);
    EXPECT_NE(err.code, 0);
    KRErrorClear(&err);
  }
  EXPECT_EQ(programs().size(), before);
}

}  // namespace
