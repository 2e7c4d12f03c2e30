/*
 * Checks the translation of ARB fragment program text into ECMAScript in two ways. The table of
 * instructions is translated, run in the script sandbox and compared by its numeric result, so
 * those cases do not depend on how the script is worded. The tests after it compare the script
 * text itself, covering write masks, declarations, unknown opcodes and missing operands, with a
 * log capture where a message is expected.
 */
#include <gtest/gtest.h>

#include <duktape.h>

#include <array>
#include <cmath>

#include "engine/ECMAScriptTranslator.h"
#include "platform/foundation/Log.h"
#include "platform/orvscript/OVJSContainer.h"

namespace {

// Runs a translated program in the script sandbox and reads result.color.
class ScriptRun {
 public:
  ScriptRun() : container_("translated") {}

  // Globals stay in the container after the run, which is how global can read them later. On
  // failure the description is kept, so that the assertion can print it after the call.
  bool run(const std::string& script) {
    orvscript::OVJSRunError error;
    bool ok = container_.interpreter().run(
        [&](duk_context* ctx) { duk_eval_lstring_noresult(ctx, script.data(), script.size()); }, &error);
    if (!ok) error_ = error.description();
    return ok;
  }
  double global(const char* name) {
    orvscript::OVJSResult value = container_.interpreter().globalVariableForKey(name);
    // NaN stands for a missing variable, so a result that was never written fails the comparison
    // instead of passing as 0.
    return value ? value->doubleValue() : NAN;
  }
  const std::string& error() const { return error_; }

 private:
  orvscript::OVJSContainer container_;
  std::string error_;
};

// Puts an instruction into a complete program that copies var1 to result.color, so a case needs to
// write nothing but var1.
std::string wrap(const std::string& body) {
  return "!!ARBfp1.0\n# test program\nTEMP var1, var2, var3;\n" + body + "\nMOV result.color, var1; \nEND";
}

struct RunCase {
  const char* body;
  std::array<double, 4> expected;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.body; }

class TranslatedProgramTest : public ::testing::TestWithParam<RunCase> {};

// var2 = (0.5, -0.25, 2, 1), var3 = (0.1, 0.2, 0.3, 0.4), var1 starts at 0.
TEST_P(TranslatedProgramTest, ComputesWhatTheProgramComputes) {
  const auto& c = GetParam();
  // The start values come before the translated text, whose TEMP line declares the same names
  // again. In ECMAScript a second var without a value keeps the old one, so the values survive.
  std::string script =
      "var var1r = 0, var1g = 0, var1b = 0, var1a = 0;\n"
      "var var2r = 0.5, var2g = -0.25, var2b = 2.0, var2a = 1.0;\n"
      "var var3r = 0.1, var3g = 0.2, var3b = 0.3, var3a = 0.4;\n" +
      ConvertARBFragmentProgramIntermediateToECMAScript(wrap(c.body));
  ScriptRun js;
  ASSERT_TRUE(js.run(script)) << js.error() << "\n" << script;
  const char* names[] = {"resultr", "resultg", "resultb", "resulta"};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(js.global(names[i]), c.expected[i], 1e-9) << names[i] << "\n" << script;
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, TranslatedProgramTest,
    ::testing::Values(
        RunCase{"MUL var1, var2, var3;", {0.05, -0.05, 0.6, 0.4}},
        RunCase{"SUB var1, var2, -var3;", {0.6, -0.05, 2.3, 1.4}},
        RunCase{"MAD var1, var2, var3, {1.0, 2.0, 3.0, 4.0};", {1.05, 1.95, 3.6, 4.4}},
        RunCase{"LRP var1, 0.25, var2, var3;", {0.2, 0.0875, 0.725, 0.55}},
        RunCase{"CMP var1, var2, var3, 1.0;", {1.0, 0.2, 1.0, 1.0}},
        RunCase{"EX2 var1, var2.z;", {4, 4, 4, 4}},
        RunCase{"LG2 var1, var2.b;", {1, 1, 1, 1}},
        RunCase{"POW var1, var2.z, 3.0;", {8, 8, 8, 8}},
        RunCase{"RCP var1, var2.z;", {0.5, 0.5, 0.5, 0.5}},
        RunCase{"RSQ var1, 4.0;", {0.5, 0.5, 0.5, 0.5}},
        RunCase{"DP3 var1, var2, var3;", {0.6, 0.6, 0.6, 0.6}},
        RunCase{"DP4 var1, var2, var3;", {1.0, 1.0, 1.0, 1.0}},
        RunCase{"FRC var1, var2;", {0.5, 0.75, 0.0, 0.0}},
        RunCase{"ABS var1, var2;", {0.5, 0.25, 2.0, 1.0}},
        RunCase{"MAX var1, var2, var3;", {0.5, 0.2, 2.0, 1.0}},
        RunCase{"MUL_SAT var1, var2, 4.0;", {1.0, 0.0, 1.0, 1.0}},
        RunCase{"MOV var1, var2.x;", {0.5, 0.5, 0.5, 0.5}},
        RunCase{"MOV var1.xy, var3.wzyx;", {0.4, 0.3, 0.0, 0.0}},
        // Reads its own destination: every channel must see the old values.
        RunCase{"MOV var1, var2; \nMUL var1, var1.yxzw, var3;", {-0.025, 0.1, 0.6, 0.4}}));

TEST(ECMAScriptTranslator, WritesOneLinePerMaskedChannel) {
  // The mask picks the lines: .rg writes two of them, and blue and alpha are not mentioned at all.
  EXPECT_EQ(ConvertARBFragmentProgramIntermediateToECMAScript("MUL var1.rg, var2, var3;"),
            "var1r = var2r * var3r;\nvar1g = var2g * var3g;\n");
  // A numeric operand keeps the blank that followed its comma.
  EXPECT_EQ(ConvertARBFragmentProgramIntermediateToECMAScript("ADD var1.a, var2, 0.5;"), "var1a = var2a +  0.5;\n");
}

TEST(ECMAScriptTranslator, ResultKeepsItsWriteMask) {
  // The second MOV touches alpha alone and comes after the full copy, so the order of the lines
  // decides that resulta ends as 1.0.
  EXPECT_EQ(ConvertARBFragmentProgramIntermediateToECMAScript("MOV result.color, var1; \nMOV result.color.a, 1.0; \n"),
            "resultr = var1r;\nresultg = var1g;\nresultb = var1b;\nresulta = var1a;\nresulta =  1.0;\n");
}

TEST(ECMAScriptTranslator, DeclaresEachChannel) {
  // One TEMP line turns into four var lines, one per channel, since the script has no vectors. The
  // header, the comment and END leave nothing behind.
  EXPECT_EQ(ConvertARBFragmentProgramIntermediateToECMAScript("!!ARBfp1.0\n# c\nTEMP var1, temp1;\nEND"),
            // Each argument stands as written, its leading blank included.
            "var var1r,  temp1r;\nvar var1g,  temp1g;\nvar var1b,  temp1b;\nvar var1a,  temp1a;\n");
}

TEST(ECMAScriptTranslator, DropsCommentsAndReportsUnknownOpcodes) {
  // The capture has to exist before the translation runs, or the message would be missed.
  foundation::LogCapture log;
  std::string out = ConvertARBFragmentProgramIntermediateToECMAScript(
      "!!ARBfp1.0\n  # first\n# second\nKIL var1;\nMOV var1, var2;\n# trailing\nMOV var1, var3;");
  // The unknown KIL yields no line of script, just the log message, and the MOV after it is still
  // translated.
  EXPECT_EQ(out, "var1r = var2r;\nvar1g = var2g;\nvar1b = var2b;\nvar1a = var2a;\n");
  EXPECT_TRUE(log.contains("*** unknown opcode for ECMA translation: 'KIL'"));
}

TEST(ECMAScriptTranslator, RefusesStatementsWithTooFewOperands) {
  foundation::LogCapture log;
  // MUL has one source where it needs two, and LRP has two where it needs three. Neither writes
  // part of a result, and each logs one line.
  EXPECT_EQ(ConvertARBFragmentProgramIntermediateToECMAScript("MUL var1, var2;\nLRP var1, var2, var3;"), "");
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.contains("** invalid optype for ecma swizzled write ("));
}

}  // namespace
