/*
 * Checks the text functions that take ARB fragment program operands apart, and the mapping between
 * Direct3D pixel shader class names and dialect numbers. Operand cleaning runs from a table of
 * cases, where a case also says whether a place for the swizzle is passed, because that decides if
 * the swizzle is split off or stays in the name. The other tests cover number and vector literals,
 * the channels a swizzle touches, and the answers for empty, null or unknown text.
 */
#include <gtest/gtest.h>

#include "engine/ARBProgramText.h"
#include "engine/FluxelProgramDialect.h"
#include "platform/foundation/Log.h"

namespace {

struct CleanCase {
  const char* text;
  bool withPointer;
  const char* name;
  const char* swizzle;  // null: none
};

// GoogleTest finds this overload by argument lookup and uses it to describe a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const CleanCase& c, std::ostream* os) { *os << '"' << c.text << '"' << (c.withPointer ? " with swizzle" : ""); }

class CleanARBFPArgumentTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanARBFPArgumentTest, SplitsNameAndSwizzle) {
  const auto& c = GetParam();
  // Starts out filled, so the check for an absent swizzle proves that the function empties it and
  // does not merely leave it alone.
  std::optional<std::string> swizzle = std::string("stale");
  std::string name = CleanARBFPArgument(c.text, c.withPointer ? &swizzle : nullptr);
  EXPECT_EQ(name, c.name);
  if (!c.withPointer) return;
  if (c.swizzle) {
    ASSERT_TRUE(swizzle.has_value());
    EXPECT_EQ(*swizzle, c.swizzle);
  } else {
    EXPECT_FALSE(swizzle.has_value());
  }
}

// A trailing comma acts like the trailing blank: "temp2.rgb," loses the comma but keeps .rgb in
// its name. A dot alone does not make a swizzle either, as "0.500000", "fragment.texcoord[7]" and
// ".x", which has no name before its dot, come back whole.
INSTANTIATE_TEST_SUITE_P(
    Operands, CleanARBFPArgumentTest,
    ::testing::Values(CleanCase{" var1.xy ", false, "var1.xy", nullptr},
                      // The trailing blank fails the swizzle test.
                      CleanCase{" var1.xy ", true, "var1.xy", nullptr}, CleanCase{"var1.xy", true, "var1", ".xy"},
                      CleanCase{"  temp2.rgb,", true, "temp2.rgb", nullptr}, CleanCase{"temp2.rgb", true, "temp2", ".rgb"},
                      CleanCase{"var3, ", false, "var3", nullptr}, CleanCase{"", true, "", nullptr},
                      CleanCase{" ,, ", false, "", nullptr}, CleanCase{"0.500000", true, "0.500000", nullptr},
                      CleanCase{"fragment.texcoord[7]", true, "fragment.texcoord[7]", nullptr},
                      CleanCase{".x", true, ".x", nullptr}));

TEST(CleanARBFPArgument, HandsBackLongOrNonAsciiTextAndLogs) {
  foundation::LogCapture log;
  std::string longText(300, 'a');
  EXPECT_EQ(CleanARBFPArgument(longText), longText);
  // The refused text comes back untouched, with its outer blanks, and each of the two refusals
  // logs one line.
  EXPECT_EQ(CleanARBFPArgument(" caf\xc3\xa9 "), " caf\xc3\xa9 ");
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.contains("** can't clean ARBfp argument '"));
}

TEST(ARBFPArgumentIsScalarConst, RecognisesNumberLiterals) {
  // Spelling decides here, not the value: a single blank passes while empty text does not, "1e5"
  // is refused although it is a number, and "inf" passes where "Inf" fails.
  for (const char* yes : {"0.500000", "-1.0", " 2", "inf", "NaN", "nan", "-inf", " "})
    EXPECT_TRUE(ARBFPArgumentIsScalarConst(yes)) << yes;
  for (const char* no : {"", "var1", "1e5", "{1, 2}", "Inf", "slide1.x"}) EXPECT_FALSE(ARBFPArgumentIsScalarConst(no)) << no;
}

TEST(ARBFPArgumentIsVectorConst, GivesTheFirstBrace) {
  ARBFPTextRange range;
  EXPECT_TRUE(ARBFPArgumentIsVectorConst(" {0.1, 0.2, 0.3, 1.0}", &range));
  // The range marks the brace alone and counts the leading blank, hence location 1 and length 1. A
  // null range is allowed when just the answer is wanted.
  EXPECT_EQ(range.location, 1u);
  EXPECT_EQ(range.length, 1u);
  EXPECT_FALSE(ARBFPArgumentIsVectorConst("var1", &range));
  EXPECT_TRUE(ARBFPArgumentIsVectorConst("{", nullptr));
}

TEST(ArrayFromChannelSwizzleString, MapsLettersInChannelOrder) {
  EXPECT_EQ(ArrayFromChannelSwizzleString(std::string(".rb")), (std::vector<int>{0, 2}));
  // The result says which channels are named, not in what order: ".abgr" gives 0, 1, 2, 3 just as
  // ".rgba" would. An empty or absent swizzle stands for all four, while ".x" gives none.
  EXPECT_EQ(ArrayFromChannelSwizzleString(std::string(".abgr")), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ArrayFromChannelSwizzleString(std::string("")), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ArrayFromChannelSwizzleString(std::nullopt), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(ArrayFromChannelSwizzleString(std::string(".x")).empty());
}

TEST(FluxelProgramDialect, MapsPixelShaderClasses) {
  struct {
    const char* name;
    FluxelProgramDialect dialect;
  } cases[] = {{"ps_2_0", 1024}, {"ps", 1024}, {"", 1024}, {nullptr, 1024},
               {"ps_3_0", 1026}, {"ps_2_a", 1025}, {"ps_2_b", 1024}, {"ps_4_0", 1026}};
  // Several names share a number, so the way back does not always return the same name: "ps_4_0"
  // gives 1026, and 1026 gives "ps_3_0". Null, empty and bare "ps" fall back to 1024.
  for (const auto& c : cases) EXPECT_EQ(FluxelDialectFromD3DPixelShaderClass(c.name), c.dialect) << (c.name ? c.name : "null");
  EXPECT_STREQ(FluxelD3DPixelShaderClassFromDialect(1026), "ps_3_0");
  EXPECT_STREQ(FluxelD3DPixelShaderClassFromDialect(1025), "ps_2_a");
  EXPECT_STREQ(FluxelD3DPixelShaderClassFromDialect(1024), "ps_2_0");
  EXPECT_STREQ(FluxelD3DPixelShaderClassFromDialect(0), "ps_2_0");
  EXPECT_TRUE(FluxelProgramDialectIsD3D(1024));
  EXPECT_FALSE(FluxelProgramDialectIsD3D(256));
}

}  // namespace
