/*
 * Feeds literal text to the JSON reader and compares the result with expected values or error
 * messages, then checks the writer's exact output and the values it refuses. The two halves meet
 * in a round trip, where human-readable output is parsed again and must equal the value it came
 * from.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/JSONReader.h"
#include "platform/foundation/JSONWriter.h"

using namespace foundation;

namespace {

struct ValidCase {
  const char* text;
  Value expected;
};

TEST(JSONReader, ReadsValidText) {
  // Line breaks may stand in for commas between array items. 9223372036854775807 is the largest
  // int64_t and stays an integer; one more becomes a double. A number too small for a double,
  // 1e-400, reads as zero.
  const ValidCase cases[] = {
      {"{\"a\": 1, \"b\": [true, false, null], \"c\": \"x\"}",
       Value(Dictionary{{"a", 1}, {"b", Array{true, false, Value()}}, {"c", "x"}})},
      {" [1, -2, 3.5, 1e3, -0.25E-2] ", Value(Array{1, -2, 3.5, 1000.0, -0.0025})},
      {"[\n  1\n  2\n  \"three\"\n]", Value(Array{1, 2, "three"})},
      {"[{\"name\": \"a\"}\r\n{\"name\": \"b\"}, 3]",
       Value(Array{Dictionary{{"name", "a"}}, Dictionary{{"name", "b"}}, 3})},
      {"\"\\u00e9\\n\\ud83d\\ude00\\\"\\/\"", Value("\xC3\xA9\n\xF0\x9F\x98\x80\"/")},
      {"9223372036854775807", Value(int64_t(9223372036854775807))},
      {"9223372036854775808", Value(9223372036854775808.0)},
      {"1e-400", Value(0.0)},
      {"{}", Value(Dictionary{})},
      {"[]", Value(Array{})},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    auto v = JSONReader::parse(c.text, &error);
    ASSERT_TRUE(v) << c.text << ": " << error->localizedDescription();
    EXPECT_EQ(*v, c.expected) << c.text;
  }
  // The spelling decides the number type: "7" is an integer and "7.0" a real, though the values
  // are equal.
  EXPECT_TRUE(JSONReader::parse("[7]", nullptr)->array()[0].isInteger());
  EXPECT_TRUE(JSONReader::parse("[7.0]", nullptr)->array()[0].isReal());
  // Keys keep the order of the text; a sorted dictionary would give "a" first.
  auto ordered = JSONReader::parse("{\"z\": 1, \"a\": 2}", nullptr);
  EXPECT_EQ(ordered->dictionary().keys(), (std::vector<std::string>{"z", "a"}));
}

struct InvalidCase {
  std::string text;
  const char* message;
};

TEST(JSONReader, RejectsInvalidTextSayingWhere) {
  const InvalidCase cases[] = {
      {"", "expected a value but found end of text at line 1, column 1"},
      {"[1 2]", "expected ',' or ']' but found '2' at line 1, column 4"},
      {"[1,\n 2,]", "expected a value but found ']' at line 2, column 4"},
      {"{\"a\" 1}", "expected ':'"},
      {"{\"a\": 1\n \"b\": 2}", "expected ',' or '}'"},
      {"{a: 1}", "expected a string key"},
      {"[01]", "expected ',' or ']'"},
      {"[1.]", "a digit after '.'"},
      {"\"abc", "expected '\"' but found end of text"},
      {"\"a\tb\"", "an escaped control character"},
      {"\"\\x\"", "a valid escape"},
      {"\"\\ud800\"", "a low surrogate"},
      {"\"\\udc00\"", "a high surrogate"},
      {"tru", "expected 'true'"},
      {"[1] 2", "expected end of text"},
      {"1e400", "a number in range"},
      {"\"\xC3\x28\"", "not valid UTF-8"},
      {std::string(100000, '['), "less deeply nested values"},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    // Only the first 20 characters are printed, which keeps the deep-nesting case from flooding
    // the output.
    EXPECT_FALSE(JSONReader::parse(c.text, &error)) << c.text.substr(0, 20);
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find(c.message), std::string::npos)
        << c.text.substr(0, 20) << " -> " << error->localizedDescription();
  }
}

TEST(JSONWriter, WritesCompactAndHumanReadable) {
  Value v(Dictionary{{"z", Array{1, 2.5, true, Value()}}, {"a", "t\"\n"}});
  JSONWriter writer;
  EXPECT_EQ(*writer.stringWithObject(v, nullptr), "{\"z\":[1,2.5,true,null],\"a\":\"t\\\"\\n\"}");
  writer.setHumanReadable(true);
  EXPECT_EQ(*writer.stringWithObject(v, nullptr),
            "{\n  \"z\": [\n    1,\n    2.5,\n    true,\n    null\n  ],\n  \"a\": \"t\\\"\\n\"\n}");
  auto back = JSONReader::parse(*writer.stringWithObject(v, nullptr), nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

TEST(JSONWriter, RefusesValuesWithoutJSONForm) {
  // Raw data, dates, plain objects, NaN, infinity and invalid UTF-8 have no JSON form. The
  // infinity sits inside an array, so the check must reach nested values too.
  const Value cases[] = {Value(Data{1}), Value(Date{0}), Value(make<Object>()), Value(std::nan("")),
                         Value(Array{HUGE_VAL}), Value(std::string("\xFF"))};
  for (const auto& v : cases) {
    Ref<Error> error;
    EXPECT_FALSE(JSONWriter().stringWithObject(v, &error)) << v.description();
    EXPECT_TRUE(error);
  }
}

}  // namespace
