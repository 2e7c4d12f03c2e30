// Top-level assignments of script text, found without running it.
#include <gtest/gtest.h>

#include "platform/orvkit/OVJSTopLevelObjectParser.h"
#include "platform/orvkit/OVPlugin.h"

using namespace orvkit;

namespace {

// All three parts are text, numbers included: -12.5 is expected as "-12.5".
struct Assignment {
  std::string identifier, body, type;
};

// For texts that should parse. A parser error is recorded as a non-fatal failure with its message
// and gives an empty list, so the caller's size check then stops the test.
std::vector<Assignment> parse(const std::string& text) {
  foundation::Ref<foundation::Error> error;
  auto entries = OVJSTopLevelObjectParser::parseObjectBodiesFromStringError(text, &error);
  EXPECT_TRUE(entries) << (error ? error->localizedDescription() : "");
  std::vector<Assignment> out;
  if (entries)
    for (const auto& d : *entries)
      out.push_back({d[kOVJSObjectIdentifierKey].string(), d[kOVJSObjectBodyKey].string(),
                     d[kOVJSObjectTypeKey].string()});
  return out;
}

struct ParseCase {
  const char* label;
  const char* text;
  std::vector<Assignment> expected;
};

// An identifier keeps its this. prefix but not var. A function body loses its braces and one line
// break at each end, so "\nline();\n\n" becomes "line();\n". Strings lose their quotes and
// escapes, while objects and arrays keep their brackets and inner line breaks. Other expressions
// are kept as text with the type Other. Assignments nested in another statement, such as b inside
// the if, aren't reported.
const ParseCase kCases[] = {
    {"exported function", "this.onParamAction = function(env, params) {\nreturn 1;\n};   // end of function 'onParamAction'\n",
     {{"this.onParamAction", "return 1;", "Function"}}},
    {"string and number", "this.__cascorVersion = \"2.747\";\nvar n = -12.5;\nx = 'it\\'s';",
     {{"this.__cascorVersion", "2.747", "String"}, {"n", "-12.5", "Number"}, {"x", "it's", "String"}}},
    {"object and array", "this.__json_nodeParams =\n{ \"a\": [1,\n2] };   // end of '__json_nodeParams'\nlist = [1, {b: 2}];",
     {{"this.__json_nodeParams", "{ \"a\": [1,\n2] }", "Object"}, {"list", "[1, {b: 2}]", "Array"}}},
    {"braces inside strings, comments and regexps",
     "f = function() {\nvar s = \"};\"; // };\n/* } */ var r = /[}]\\/}/g; return s.replace(r, '{');\n};\ng = 2;",
     {{"f", "var s = \"};\"; // };\n/* } */ var r = /[}]\\/}/g; return s.replace(r, '{');", "Function"},
      {"g", "2", "Number"}}},
    {"division is not a regexp", "a = b / c / d;\ne = 1;", {{"a", "b / c / d", "Other"}, {"e", "1", "Number"}}},
    {"body with a trailing blank line", "k = function() {\nline();\n\n};", {{"k", "line();\n", "Function"}}},
    {"other statements are skipped", "if (a) { b = 1; }\nfoo();\nc = true;", {{"c", "true", "Other"}}},
    {"comparison is not an assignment", "a == 2;\nb = 3;", {{"b", "3", "Number"}}},
};

class ParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTest, FindsTheAssignments) {
  const ParseCase& c = GetParam();
  std::vector<Assignment> found = parse(c.text);
  // Fatal on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(found.size(), c.expected.size()) << c.text;
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].identifier, c.expected[i].identifier);
    EXPECT_EQ(found[i].body, c.expected[i].body);
    EXPECT_EQ(found[i].type, c.expected[i].type);
  }
}

// Test names may hold just letters, digits and underscores, so "division is not a regexp" becomes
// division_is_not_a_regexp. Labels must still differ after this replacement. The cast matters
// because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Texts, ParserTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.label;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

struct MalformedCase {
  const char* text;
  const char* fragment;
};

TEST(Parser, MalformedTextsAreErrorsWithTheirLine) {
  const MalformedCase cases[] = {
      {"a = 1;\nf = function() {\nreturn [1, 2;\n};", "line 3"},
      {"a = 1;\nb = \"open", "unterminated string (line 2)"},
      {"a = 1;\n\n/* never closed", "unterminated comment (line 3)"},
      {"f = function() { return 1; }}", "unexpected '}' (line 1)"},
      {"r = /abc", "unterminated regular expression (line 1)"},
  };
  // A fresh error object for each text keeps an earlier message from satisfying a later check.
  for (const auto& c : cases) {
    foundation::Ref<foundation::Error> error;
    EXPECT_FALSE(OVJSTopLevelObjectParser::parseObjectBodiesFromStringError(c.text, &error)) << c.text;
    ASSERT_TRUE(error) << c.text;
    EXPECT_NE(error->localizedDescription().find(c.fragment), std::string::npos) << error->localizedDescription();
  }
}

TEST(Parser, DeepNestingIsAnErrorNotACrash) {
  // The brackets balance, so the nesting depth is the reason for refusal. A parser that recursed
  // once per bracket without a limit could run out of stack here.
  std::string text = "a = " + std::string(100000, '[') + std::string(100000, ']') + ";";
  foundation::Ref<foundation::Error> error;
  EXPECT_FALSE(OVJSTopLevelObjectParser::parseObjectBodiesFromStringError(text, &error));
  EXPECT_TRUE(error);
}

TEST(PackageNames, StandardizedNames) {
  // Letters become lower case, a run of other characters becomes one underscore, and none are left
  // at the ends: "  Blur -- 2 " gives "blur_2". A leading Ü is dropped when usable letters follow,
  // but a name that is just Ü gives its code point, "u00dc". Names without anything usable, such
  // as "...", give an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"My Preset", "my_preset"}, {"../x", "x"},   {"a/b", "a_b"},        {"", ""},
      {"Ü", "u00dc"},             {"  Blur -- 2 ", "blur_2"}, {"...", ""}, {"Über Blur", "ber_blur"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(OVPlugin::standardizeNameForPackageID(name), expected) << name;
}

}  // namespace
