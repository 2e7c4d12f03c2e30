/*
 * Pins down the text that format produces for doubles, integers and long strings, and checks that
 * a comma-decimal process locale affects neither format nor parseDouble. A parameterised table
 * covers the floating-point forms; the locale test changes process-wide state and restores it at
 * its end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "platform/foundation/Format.h"

using foundation::format;

namespace {

struct FormatCase {
  const char* fmt;
  double value;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing case readably.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.fmt << " -> " << c.expected; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, GivesCLocalePrintfText) {
  const auto& c = GetParam();
  EXPECT_EQ(format(c.fmt, c.value), c.expected);
}

// The "%.0f" case shows that ties round to even: 2.5 gives "2", not "3".
INSTANTIATE_TEST_SUITE_P(
    Forms, FormatTest,
    ::testing::Values(FormatCase{"%f", 0.5, "0.500000"}, FormatCase{"%f", -0.0, "-0.000000"},
                      FormatCase{"%f", 1.0 / 3.0, "0.333333"}, FormatCase{"%.12f", 0.1, "0.100000000000"},
                      FormatCase{"%.14g", 1.0 / 3.0, "0.33333333333333"}, FormatCase{"%.0f", 2.5, "2"},
                      FormatCase{"%f", std::numeric_limits<double>::infinity(), "inf"},
                      FormatCase{"%f", -std::numeric_limits<double>::infinity(), "-inf"},
                      FormatCase{"%f", std::nan(""), "nan"}, FormatCase{"%f", 1e20, "100000000000000000000.000000"}));

TEST(Format, IntegersAndLongText) {
  EXPECT_EQ(format("%i/%lu", -3, 42ul), "-3/42");
  std::string big(1000, 'x');
  // The 1001-character result would reveal a fixed-size buffer that truncates.
  EXPECT_EQ(format("%s!", big.c_str()), big + "!");
}

// A comma-decimal process locale must not leak into formatted numbers.
TEST(Format, IgnoresCommaDecimalLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because later setlocale calls may overwrite the returned string.
  std::string saved = previous ? previous : "C";
  const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!set) set = std::setlocale(LC_ALL, "de_DE.utf8");
  // Skipping here needs no restore, as a failed setlocale leaves the locale unchanged.
  if (!set) GTEST_SKIP() << "no comma-decimal locale installed (scripts/setup.sh makes one)";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%f", 0.5);
  EXPECT_STREQ(probe, "0,500000") << "the locale should really be comma-decimal";
  EXPECT_EQ(format("%f", 0.5), "0.500000");
  EXPECT_EQ(format("%.14g", 1.25), "1.25");
  EXPECT_DOUBLE_EQ(foundation::parseDouble("1.5"), 1.5);
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
