/*
 * Checks the rewriting of bare number operands in scalar ARB instructions into a braced constant
 * with an .x suffix, first as text and then by running a program with such operands on the GPU.
 */
#include <gtest/gtest.h>

#include "platform/kiron/ARBProgramNormalizer.h"
#include "tests/kiron/KironTestSupport.h"

using kiron::ARBProgramNormalizer;

namespace {

TEST(ARBProgramNormalizer, SuffixesNumberOperandsOfScalarInstructions) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"POW t.x, t.x, 3.000000; \n", "POW t.x, t.x, {3.000000}.x; \n"},
      {"POW_SAT t.x, -2.5, t.y;\n", "POW_SAT t.x, {-2.5}.x, t.y;\n"},
      {"RCP t.x, 2.0;", "RCP t.x, {2.0}.x;"},
      {"EX2 t, 1e-3;", "EX2 t, {1e-3}.x;"},
      // Vector instructions, registers, swizzled and brace operands stay as they are.
      {"MUL t, t, 3.0; \nPOW t.x, t.x, {2}.x; \nLG2 t.x, t.y;", "MUL t, t, 3.0; \nPOW t.x, t.x, {2}.x; \nLG2 t.x, t.y;"},
      {"!!ARBfp1.0\n# POW comment, 2.0\nPOW t.x, t.x, 2.0;\nEND", "!!ARBfp1.0\n# POW comment, 2.0\nPOW t.x, t.x, {2.0}.x;\nEND"},
  };
  // The match is exact, so spacing, line breaks and the spelling of each number have to survive:
  // 1e-3 becomes {1e-3}.x and is not reformatted.
  for (const auto& c : cases) EXPECT_EQ(ARBProgramNormalizer::normalize(c.in), c.out) << c.in;
}

class ScalarLiteralProgram : public kirontest::GPUTest {};

TEST_F(ScalarLiteralProgram, CompilesAndComputes) {
  KRShaderRef shader = kirontest::compile(
      "!!ARBfp1.0\nTEMP t;\nMOV t, {0.5, 0.5, 0.5, 1.0};\nPOW t.x, t.x, 3.0;\nRCP t.y, 4.0;\nEX2 t.z, -1.0;\n"
      "MOV result.color, t;\nEND");
  ASSERT_NE(shader, nullptr);
  KRError err{};
  // A float surface keeps the results precise enough for the 1e-5 tolerance; in eight bits 0.125
  // would become 32/255, about 0.12549.
  KRSurfaceRef surface = KRSurfaceCreate(1, 1, kKRPixelFormat_RGBAFloat, &err);
  kirontest::drawPass(surface, shader);
  kirontest::Pixels p = kirontest::readSurface(surface);
  // The red, green and blue values are 0.5^3 = 0.125, 1/4 = 0.25 and 2^-1 = 0.5.
  EXPECT_NEAR(p[0], 0.125, 1e-5);
  EXPECT_NEAR(p[1], 0.25, 1e-5);
  EXPECT_NEAR(p[2], 0.5, 1e-5);
  KRSurfaceRelease(surface);
  KRShaderRelease(shader);
}

}  // namespace
