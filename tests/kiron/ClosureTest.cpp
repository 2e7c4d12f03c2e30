// The CPU closure interpreter: agreement with the GL render of the same
// instructions, host values, and refusal of text that is not a closure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/kiron/KRFPClosure.h"
#include "tests/kiron/KironTestSupport.h"

using namespace kirontest;

namespace {

// Fills the operand placeholders in one pass, so "ADD $D, $A, $B;" with r1, v1 and v2 becomes "ADD
// r1, v1, v2;". Inserted names are not scanned again. An unknown letter after '$' vanishes
// together with the sign, and a '$' at the very end is copied as it is.
std::string substitute(std::string text, const char* d, const char* a, const char* b, const char* c) {
  const std::pair<char, const char*> names[] = {{'D', d}, {'A', a}, {'B', b}, {'C', c}};
  // Placeholders are "$D", "$A", "$B", "$C".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size()) {
      for (auto& [key, value] : names)
        if (text[i + 1] == key) out += value;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Both evaluators read these same operands. They mix signs and sizes so that comparisons,
// saturation and negation have something to act on, and kA's blue is positive because RSQ, LG2 and
// POW take it as input.
const KRRGBA kA = {0.5, -1.25, 2.0, 0.75};
const KRRGBA kB = {0.25, 3.0, -0.5, 1.5};
const KRRGBA kC = {-0.3, 0.6, 0.9, -2.0};
// Preloaded into the destination on both sides. The four values differ, so a masked write such as
// "MOV $D.xz, $A;" must leave 0.2 in y and 0.4 in w.
const char kInitial[] = "{0.1, 0.2, 0.3, 0.4}";

// Runs one instruction through the interpreter, with the operands supplied as color pickers v1 to
// v3 and the result taken from r1.
KRRGBA evaluateOnCPU(const std::string& instruction) {
  std::string text = std::string("!!ARBfp1.0\nMOV r1, ") + kInitial + ";\n" +
                     substitute(instruction, "r1", "v1", "v2", "v3") + "\nEND";
  KRError err{};
  KRFPClosureRef closure = KRFPClosureCreateWithStringAndError(text.c_str(), text.size(), &err);
  // EXPECT is used because ASSERT returns without a value and so cannot appear in a function that
  // returns a color.
  EXPECT_NE(closure, nullptr) << (err.description ? err.description : "") << "\n" << text;
  KRErrorClear(&err);
  KRFPClosureContextRef ctx = KRFPClosureContextCreate();
  KRFPClosureContextSetColorPicker(ctx, 1, kA);
  KRFPClosureContextSetColorPicker(ctx, 2, kB);
  KRFPClosureContextSetColorPicker(ctx, 3, kC);
  KRRGBA out = KRZeroRGBA;
  EXPECT_TRUE(KRFPClosureExecuteWithContext(closure, &out, ctx, 0));
  KRFPClosureContextDestroy(ctx);
  KRFPClosureDestroy(closure);
  return out;
}

// Builds the same instruction as a full fragment program, with the operands passed as local
// parameters 0 to 2. It works on a temporary and copies that to the output last, so the components
// a mask skips still carry their initial values.
KRRGBA evaluateOnGPU(const std::string& instruction) {
  std::string text = std::string("!!ARBfp1.0\nPARAM a = program.local[0];\nPARAM b = program.local[1];\n") +
                     "PARAM c = program.local[2];\nTEMP r;\nMOV r, " + kInitial + ";\n" +
                     substitute(instruction, "r", "a", "b", "c") + "\nMOV result.color, r;\nEND";
  KRShaderRef shader = compile(text);
  KRShaderSetParameter(shader, 0, kA.r, kA.g, kA.b, kA.a);
  KRShaderSetParameter(shader, 1, kB.r, kB.g, kB.b, kB.a);
  KRShaderSetParameter(shader, 2, kC.r, kC.g, kC.b, kC.a);
  // One float pixel is enough, and it keeps negative results and results above 1 that a normalized
  // format would clamp.
  KRSurfaceRef surface = KRSurfaceCreate(1, 1, kKRPixelFormat_RGBAFloat, nullptr);
  drawPass(surface, shader);
  Pixels p = readSurface(surface);
  KRSurfaceRelease(surface);
  KRShaderRelease(shader);
  return KRRGBA{p[0], p[1], p[2], p[3]};
}

// Joins the GPU fixture with a string parameter, so each instruction below becomes a separate
// test.
class ClosureAgreesWithGL : public GPUTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClosureAgreesWithGL, OnInstruction) {
  KRRGBA cpu = evaluateOnCPU(GetParam());
  KRRGBA gpu = evaluateOnGPU(GetParam());
  const double c[4] = {cpu.r, cpu.g, cpu.b, cpu.a}, g[4] = {gpu.r, gpu.g, gpu.b, gpu.a};
  for (int i = 0; i < 4; ++i) {
    // The relative part allows for single-precision error growing with the result, and the fixed
    // part covers results near zero. For a result of 3 the tolerance is 7e-6.
    double tolerance = 1e-6 + 2e-6 * std::fabs(g[i]);
    EXPECT_NEAR(c[i], g[i], tolerance) << GetParam() << " component " << i;
  }
}

// Besides the plain operations, the list covers swizzles, write masks, negated operands,
// saturation, bare numbers and braced constants. Two worked cases: RCP of A.y is 1 / -1.25 = -0.8,
// and POW of B.x by A.x is 0.25^0.5 = 0.5.
INSTANTIATE_TEST_SUITE_P(
    Instructions, ClosureAgreesWithGL,
    ::testing::Values("ADD $D, $A, $B;", "SUB $D, $A, -$B;", "MUL $D, $A, $B.yzwx;", "MAD $D, $A, $B, $C;",
                      "LRP $D, $A.wwww, $B, $C;", "CMP $D, $C, $A, $B;", "MIN $D, $A, $B;", "MAX $D, $A, $B;", "DP3 $D, $A, $B;",
                      "DP4 $D, $A, $B;", "RCP $D, $A.y;", "RSQ $D, $A.z;", "POW $D, $A.z, $B.x;", "EX2 $D, $A.y;",
                      "LG2 $D, $A.z;", "ABS $D, -$A;", "FRC $D, $A;", "FLR $D, $A;", "SGE $D, $A, $B;", "SLT $D, $A, $B;",
                      "MOV $D, $A.wzyx;", "MOV $D.xz, $A;", "MOV_SAT $D, $A;", "ADD_SAT $D.yw, $A, $B;",
                      "MUL $D, $A, 0.500000;", "MAD $D, $A, {0.5, 2.0, -1.0, 4.0}, -$C;", "SUB_SAT $D, 1.0, $A.x;",
                      "DP3_SAT $D.x, $A, {0.2126, 0.7152, 0.0722, 0.0};", "POW_SAT $D.y, $B.x, $A.x;",
                      "MOV $D.rgb, -$C.b;"));

TEST(Closure, ReadsSlidersAndPickersByTheirSlots) {
  // With the values set below, temp1 is v2 * 2.0 = (0.2, 0.4, 0.6, 0.8) and r2.x is 0.25 + 0.5 =
  // 0.75. The other components of r2 come from temp1.
  const std::string text = "!!ARBfp1.0\nMUL temp1, v2, s3;\nADD r2.x, s8, 0.500000;\nMOV r2.yzw, temp1;\n"
                           "MOV r1, r2;\nEND";
  KRFPClosureRef closure = KRFPClosureCreateWithString(text.c_str(), text.size());
  ASSERT_NE(closure, nullptr);
  KRFPClosureContextRef ctx = KRFPClosureContextCreate();
  EXPECT_TRUE(KRFPClosureContextSetSlider(ctx, 3, 2.0));
  EXPECT_TRUE(KRFPClosureContextSetSlider(ctx, 8, 0.25));
  // Slot 8 is accepted above and 9 is refused, so a bad index gives false instead of writing
  // outside the slots.
  EXPECT_FALSE(KRFPClosureContextSetSlider(ctx, 9, 1.0));
  EXPECT_TRUE(KRFPClosureContextSetColorPicker(ctx, 2, KRMakeRGBA(0.1, 0.2, 0.3, 0.4)));
  // Picker slots start at 1, matching the name v1, so 0 is refused.
  EXPECT_FALSE(KRFPClosureContextSetColorPicker(ctx, 0, KRWhiteRGBA));
  KRRGBA out{};
  ASSERT_TRUE(KRFPClosureExecuteWithContext(closure, &out, ctx, 0));
  EXPECT_FLOAT_EQ(float(out.r), 0.75f);
  EXPECT_FLOAT_EQ(float(out.g), 0.4f);  // .yzw of temp1 = (0.4, 0.6, 0.8)
  EXPECT_FLOAT_EQ(float(out.b), 0.6f);
  EXPECT_FLOAT_EQ(float(out.a), 0.8f);
  // Without a context every host value is zero.
  ASSERT_TRUE(KRFPClosureExecuteWithContext(closure, &out, nullptr, 0));
  // s8 now reads as 0, which leaves just the constant 0.5 in r2.x.
  EXPECT_FLOAT_EQ(float(out.r), 0.5f);
  KRFPClosureContextDestroy(ctx);
  KRFPClosureDestroy(closure);
}

TEST(Closure, FoldedConstantProgram) {
  const std::string text = "!!ARBfp1.0\n\nMOV r1, 0.250000;\nEND";
  KRFPClosureRef closure = KRFPClosureCreateWithString(text.c_str(), text.size());
  ASSERT_NE(closure, nullptr);
  KRRGBA out{};
  ASSERT_TRUE(KRFPClosureExecuteWithContext(closure, &out, nullptr, 0));
  // A single number spreads to all four components, alpha included. The exact comparison holds
  // because 0.25 has an exact binary form.
  EXPECT_EQ(out.r, 0.25);
  EXPECT_EQ(out.a, 0.25);
  KRFPClosureDestroy(closure);
}

TEST(Closure, RefusesTextThatIsNoClosure) {
  const char* bad[] = {
      "!!ARBfp1.0\nTEX r1, fragment.texcoord[0], texture[0], RECT;\nEND",  // reads a texture
      "!!ARBfp1.0\nMOV s1, 1.0;\nEND",                                   // writes a host value
      "!!ARBfp1.0\nMOV r1, s9;\nEND",                                    // no such slider
      "!!ARBfp1.0\nMOV r1, v1.xy;\nEND",                                 // two-letter swizzle
      "!!ARBfp1.0\nADD r1, v1;\nEND",                                    // operand count
      "!!ARBfp1.0\nMOV r1, {1, 2, 3, 4, 5};\nEND",                       // five numbers
      "!!ARBfp1.0\nMOV r1.yx, v1;\nEND",                                 // mask out of order
      "!!ARBfp1.0\nMOV r1, 1.0;\n",                                      // no END
      "!!ARBfp1.0\nMOV r1, 1.0\nEND",                                    // no ';'
      "!!ARBfp1.0\nMOV r1, 1.0x;\nEND",                                  // bad number
  };
  // Declared before the calls so that the message logged further down is captured.
  foundation::LogCapture log;
  for (const char* text : bad) {
    KRError err{};
    KRFPClosureRef closure = KRFPClosureCreateWithStringAndError(text, std::strlen(text), &err);
    EXPECT_EQ(closure, nullptr) << text;
    // Besides returning null, each refusal has to report the bad-data code, which separates
    // rejected text from other failures.
    EXPECT_EQ(err.code, kKRError_BadData) << text;
    KRErrorClear(&err);
    // The closure is null here when the text was refused, so this also exercises destroying null.
    KRFPClosureDestroy(closure);
  }
  // This variant has no error parameter, so the reason for the refusal goes to the log.
  EXPECT_EQ(KRFPClosureCreateWithString(bad[0], std::strlen(bad[0])), nullptr);
  EXPECT_TRUE(log.contains("** KRFPClosureCreateWithString: "));
  EXPECT_EQ(KRFPClosureCreateWithString(nullptr, 0), nullptr);
  KRRGBA out{};
  // Executing a null closure reports false instead of crashing.
  EXPECT_FALSE(KRFPClosureExecuteWithContext(nullptr, &out, nullptr, 0));
}

}  // namespace
