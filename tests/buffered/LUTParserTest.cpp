// The look-up-table text parser: rows, lenient first row, errors, limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/buffered/FluxelLUTParser.h"
#include "platform/kiron/KRRef.h"

using foundation::Ref;

namespace {

// Feeds short table texts to the parser and checks the values, the row width, the error text or
// the extremes that come back. parse() gives each text a new parser and turns the raw output
// pointers into one Parsed value, so a test can compare without handling the buffer. The last test
// calls the parser directly instead, because it needs the same object to go through a failure and
// then a success.
struct Parsed {
  bool ok = false;
  // Filled on success only; after a failed parse it stays empty and error tells why.
  std::vector<float> values;
  int64_t itemsPerRow = 0;
  Ref<foundation::Error> error;
  double min = 0, max = 0;
};

Parsed parse(const std::string& text) {
  FluxelLUTParser parser;
  Parsed p;
  float* lut = nullptr;
  uint64_t count = 0;
  p.ok = parser.parseString(text, &lut, &count, &p.itemsPerRow, &p.error);
  if (p.ok) {
    // The values are copied out first, because a successful parse leaves the buffer for the caller
    // to release with kr_free.
    p.values.assign(lut, lut + count);
    kr_free(lut);
  }
  // The extremes live in the parser, which is local to this function, so they are read before it
  // goes away.
  p.min = parser.lastMinValue();
  p.max = parser.lastMaxValue();
  return p;
}

TEST(FluxelLUTParser, ReadsTables) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<float> values;
    int64_t itemsPerRow;
  };
  // The width of the first row that holds a number sets itemsPerRow. In "Table of values .5" the
  // words are skipped and .5 is the first value, so the width is 1. "My table" holds no number, so
  // the width comes from the 0 below it. The text "7" shows that the end of the text can close a
  // row.
  const std::vector<Case> cases = {
      {"two rows of three", "0 0 0\n1 1 1\n", {0, 0, 0, 1, 1, 1}, 3},
      {"words then a point", "Table of values .5\n0.25\n", {0.5f, 0.25f}, 1},
      {"first row keeps its sign", "-1 2\n-3 4\n", {-1, 2, -3, 4}, 2},
      {"-.5 in the first row", "-.5\n+.25\n", {-0.5f, 0.25f}, 1},
      {"commas after numbers", "0, 0.5\n1, 1\n", {0, 0.5f, 1, 1}, 2},
      {"a title line", "My table\n0\n1\n", {0, 1}, 1},
      {"last row without a line break", "0 0\n1 1", {0, 0, 1, 1}, 2},
      {"one row without a line break", "7", {7}, 1},
      {"CR LF and empty lines", "0 1\r\n\r\n\r\n2 3\r\n", {0, 1, 2, 3}, 2},
      {"NEL line breaks", "1\xC2\x85" "2\xC2\x85", {1, 2}, 1},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" "0.5 1\n1 2\n", {0.5f, 1, 1, 2}, 2},
      {"exponents", "1e-2 2.5E+1\n3E0 -4e1\n", {0.01f, 25, 3, -40}, 2},
      {"eight values", "1 2 3 4 5 6 7 8\n", {1, 2, 3, 4, 5, 6, 7, 8}, 8},
      {"tabs and spaces", "\t1\t 2 \n 3\t4\t\n", {1, 2, 3, 4}, 2},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    // A failed parse ends the test here, and the name in the message tells which table it was.
    ASSERT_TRUE(p.ok) << c.name << ": " << (p.error ? p.error->localizedDescription() : "");
    EXPECT_EQ(p.values, c.values) << c.name;
    EXPECT_EQ(p.itemsPerRow, c.itemsPerRow) << c.name;
  }
}

TEST(FluxelLUTParser, ReportsErrorsWithLines) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, so that a text can carry a NUL in its middle.
    std::string text;
    int64_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a second title", "Title\nAnother\n0\n", 195001, "Parse error on line 2: Expected value, but got character 65 (A)"},
      {"short row", "0 0\n1\n", 195001, "Parse error on line 2: Expected number value but got line break"},
      {"long row", "0 0\n1 1 1\n", 195001, "Parse error on line 2: Expected line break, but got character 49 (1)"},
      {"nine values", "1 2 3 4 5 6 7 8 9\n", 195001, "Parse error on line 1: LUT row contains too many values"},
      {"row cut short at the end", "0 0\n1", 195001, "Parse error on line 2: Expected number value but got end of file"},
      {"empty lines do not count", "0\n\n\n\nx\n", 195001, "Parse error on line 2: Expected value, but got character 120 (x)"},
      {"whitespace line after a row", "0\n  \n1\n", 195001, "Parse error on line 2: Expected number value but got line break"},
      {"inf", "0\ninf\n", 195001, "Parse error on line 2: Expected value, but got character 105 (i)"},
      {"nan", "0\nnan\n", 195001, "Parse error on line 2: Expected value, but got character 110 (n)"},
      {"1e999", "0\n1e999\n", 195001, "Parse error on line 2: Expected value, but got character 49 (1)"},
      {"beyond single precision", "0\n-1e39\n", 195001, "Parse error on line 2: Expected value, but got character 45 (-)"},
      {"a NUL character", std::string("0\n1\n\0" "5\n", 7), 195001,
       "Parse error on line 3: Expected value, but got character 0 ( )"},
      {"a NUL in the first row", std::string("1\0" "2\n", 4), 195001,
       "Parse error on line 1: Expected value, but got character 0 ( )"},
      {"a non-ASCII character", "0\n\xC3\xA9\n", 195001, "Parse error on line 2: Expected value, but got character 233 ( )"},
      {"empty text", "", 195002, "Look-up table is empty"},
      {"line breaks only", "\n\r\n\n", 195002, "Look-up table is empty"},
      {"a line without digits", "no digits here", 195002, "Look-up table is empty"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.name;
    // An assertion, since the lines below dereference the error.
    ASSERT_TRUE(p.error) << c.name;
    EXPECT_EQ(p.error->domain(), "CascorErrorDomain") << c.name;
    EXPECT_EQ(p.error->code(), c.code) << c.name;
    EXPECT_EQ(p.error->localizedDescription(), c.message) << c.name;
  }
}

TEST(FluxelLUTParser, ReportsTrueExtremes) {
  Parsed p = parse("0\n-2\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.min, -2);
  EXPECT_EQ(p.max, 0);
  // All values are negative here, so a maximum that started from 0 would wrongly stay 0 instead of
  // -0.5.
  p = parse("-3 -1\n-2 -0.5\n");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.max, -0.5);
  EXPECT_EQ(p.min, -3);
}

TEST(FluxelLUTParser, LimitsTheValueCount) {
  std::string text;
  // Each row is 8 bytes for 4 values, so 2 bytes per value; the 16 spare bytes leave room for the
  // extra row added later.
  text.reserve(FluxelLUTParser::kMaximumValueCount * 2 + 16);
  for (size_t i = 0; i < FluxelLUTParser::kMaximumValueCount / 4; ++i) text += "1 2 3 4\n";
  Parsed full = parse(text);
  ASSERT_TRUE(full.ok);
  // A table of exactly the maximum count is still accepted.
  EXPECT_EQ(full.values.size(), FluxelLUTParser::kMaximumValueCount);
  text += "5 6 7 8\n";
  Parsed over = parse(text);
  EXPECT_FALSE(over.ok);
  ASSERT_TRUE(over.error);
  EXPECT_EQ(over.error->localizedDescription(), "Parse error on line 1048577: Look-up table is too large");
}

TEST(FluxelLUTParser, ParsersAreReusable) {
  FluxelLUTParser parser;
  float* lut = nullptr;
  uint64_t count = 0;
  int64_t perRow = 0;
  // This fails in its second row, after values have already been read. The error pointer may be
  // null when the caller only needs the result.
  EXPECT_FALSE(parser.parseString("0\n1 2\n", &lut, &count, &perRow, nullptr));
  ASSERT_TRUE(parser.parseString("0.5\n0.75\n", &lut, &count, &perRow, nullptr));
  // A count of 2 shows that nothing read by the failed parse was carried into this one.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(lut[1], 0.75f);
  kr_free(lut);
}

}  // namespace
