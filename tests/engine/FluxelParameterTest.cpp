/*
 * Fixes how a FluxelParameter is built, read, reset and copied: a table checks what the
 * constructors produce, and single tests cover what a table can't show. Parameters made with a
 * null owner stand alone. Where a connection matters, a TestNode owns the parameter and another
 * node drives it through the parameter's input port; those tests finish with disconnectAll on the
 * owning node. Numeric texts are compared as exact strings, so a change in printed precision fails
 * here too.
 */
#include <gtest/gtest.h>

#include "TestNodes.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Log.h"

using foundation::make;
using foundation::Ref;

TEST(FluxelStringFromParameterType, NamesEveryType) {
  // Types 0, 8 and 99 share the fallback text, although 8 is a type that
  // makeNamedHostValueSelector really yields (see the hostValue row below). 1024 lies far outside
  // the run 1 to 7 and still has a name, so a plain range check can't replace the lookup.
  const std::pair<FluxelParameterType, const char*> cases[] = {
      {1, "float"}, {2, "int"},  {3, "bool"},           {4, "enum"},           {5, "text"},
      {6, "fileSelector"}, {7, "rgba"}, {8, "(unknown type)"}, {0, "(unknown type)"}, {1024, "custom"}, {99, "(unknown type)"}};
  // All rows share this check, so the streamed type is what tells which row failed.
  for (auto [type, name] : cases) EXPECT_STREQ(FluxelStringFromParameterType(type), name) << type;
}

// Each case: a parameter as a constructor makes it, and its texts and values.
struct ParamCase {
  // Becomes the suffix of the test's name, so it must be unique within the table and use only
  // characters that gtest accepts in test names.
  const char* name;
  // A factory rather than a finished parameter: the parameter is built inside the test body, not
  // while the suite is being registered.
  std::function<FluxelParameter::Ref()> make;
  FluxelParameterType type;
  bool hasInput;
  // Twelve decimals for numeric types, against six in operand: 0.1 kept as a float reads
  // "0.100000001490" here and "0.100000" there. A text parameter gives its text instead.
  const char* stringValue;
  const char* operand;  // fragProgVariableName when unconnected
  // Compared for exact equality, so a row must give the number as a float holds it: double(0.1f),
  // not 0.1.
  double defaultValue;
};

class ParameterDefaults : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParameterDefaults, ConstructorsSetTypeValueAndTexts) {
  const ParamCase& c = GetParam();
  auto p = c.make();
  EXPECT_EQ(p->paramType(), c.type);
  EXPECT_EQ(p->input() != nullptr, c.hasInput);
  // Boolean, popup, text and host value rows have no input. Where there is one, its owner is the
  // parameter itself, not the node, and it carries the parameter's name.
  if (p->input()) {
    EXPECT_EQ(p->input()->owner(), p.get());
    EXPECT_EQ(p->input()->name(), p->name());
  }
  EXPECT_EQ(p->stringValue(), c.stringValue);
  EXPECT_EQ(p->fragProgVariableName(), std::string(c.operand));
  EXPECT_EQ(p->defaultValue(), c.defaultValue);
  EXPECT_FALSE(p->wantsProgramLocalParam());
}

// In the rgba row the texts show the first component, 0.25, while the numeric default is 0. In the
// popup row it is the other way round: the default is the chosen index 2, while both texts stay at
// zero.
INSTANTIATE_TEST_SUITE_P(
    Constructors, ParameterDefaults,
    ::testing::Values(
        ParamCase{"floatTenth", [] { return FluxelParameter::makeFloat("f", nullptr, 0, 1, 0.1, false); }, 1, true,
                  "0.100000001490", "0.100000", double(0.1f)},
        ParamCase{"floatHalf", [] { return FluxelParameter::makeFloat("f", nullptr, 0, 1, 0.5, false); }, 1, true,
                  "0.500000000000", "0.500000", 0.5},
        ParamCase{"floatOne", [] { return FluxelParameter::makeFloat("f", nullptr, 0, 2, 1, false); }, 1, true,
                  "1.000000000000", "1.000000", 1.0},
        ParamCase{"boolean", [] { return FluxelParameter::makeBoolean("b", nullptr, true); }, 3, false,
                  "1.000000000000", "1.000000", 1.0},
        ParamCase{"rgba", [] { return FluxelParameter::makeRGBA("c", nullptr, {0.25, 0.5, 0.75, 1}, false); }, 7, true,
                  "0.250000000000", "0.250000", 0.0},
        ParamCase{"popup", [] { return FluxelParameter::makePopup("p", nullptr, {"a", "b", "c"}, 2); }, 4, false,
                  "0.000000000000", "0.000000", 2.0},
        ParamCase{"text", [] { return FluxelParameter::makeText("t", nullptr, "hello"); }, 5, false, "hello",
                  "0.000000", 0.0},
        ParamCase{"hostValue", [] { return FluxelParameter::makeNamedHostValueSelector("h", nullptr, {"k"}); }, 8,
                  false, "", "0.000000", 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// 0.1 has no exact binary form. Narrowed to a float and widened again it is about 0.10000000149,
// so the last check proves that the default doesn't keep double precision.
TEST(FluxelParameter, FloatDefaultIsNarrowedToSinglePrecision) {
  auto p = FluxelParameter::makeFloat("f", nullptr, 0, 1, 0.1, false);
  EXPECT_EQ(p->floatValue(), 0.1f);
  EXPECT_EQ(p->defaultValue(), double(0.1f));
  EXPECT_NE(p->defaultValue(), 0.1);
}

TEST(FluxelParameter, StandardParameters) {
  auto opacity = FluxelParameter::effectOpacityParamWithOwner(nullptr);
  EXPECT_EQ(opacity->name(), "Effect opacity");
  EXPECT_EQ(opacity->floatValue(), 1.0f);
  EXPECT_EQ(opacity->maxValue(), 1.0);
  EXPECT_EQ(opacity->input()->type(), kFluxelPortDataType_Scalar);
  auto clip = FluxelParameter::clipToStandardRangeParamWithOwner(nullptr);
  EXPECT_EQ(clip->name(), "Clip to 0-1");
  EXPECT_FALSE(clip->boolValue());
  EXPECT_EQ(FluxelParameter::affectAlphaParamWithOwner(nullptr)->name(), "Affect alpha");
}

TEST(FluxelParameter, DrivenValueIsTheFoldedConstantOrZero) {
  auto node = TestNode::make("n", 0, 1), perPixel = TestNode::make("s", 0, 1);
  auto constant = ConstNode::make(0.75f);
  auto p = FluxelParameter::makeFloat("f", node.get(), 0, 1, 1, false);
  node->appendParameter(p);
  p->input()->connectToOutput(constant->outputs()[0].get());
  EXPECT_EQ(p->floatValue(), 0.75f);
  EXPECT_EQ(p->fragProgVariableName(), "0.750000");  // a folded driver reads as its literal
  // This replaces the constant driver. The new one has no constant to fold, so floatValue gives 0
  // and doesn't fall back to the stored 1, which boolValue still reads below.
  p->input()->connectToOutput(perPixel->outputs()[0].get());
  EXPECT_EQ(p->floatValue(), 0.0f);
  EXPECT_TRUE(p->boolValue());  // from the stored value
  node->disconnectAll();
}

TEST(FluxelParameter, ColourValueAndReset) {
  auto p = FluxelParameter::makeRGBA("c", nullptr, {1, 1, 1, 1}, false);
  p->setRGBAValue({0.25, 0.5, 0.75, 1});
  EXPECT_EQ(p->floatValue(), 0.25f);
  // Reset restores the numeric default, which is 0 for a colour, and leaves the colour alone:
  // floatValue drops from 0.25 to 0 while rgbaValue keeps the components set above.
  p->resetToDefault();
  EXPECT_EQ(p->floatValue(), 0.0f);
  EXPECT_EQ(p->rgbaValue(), (FluxelRGBA{0.25, 0.5, 0.75, 1}));
}

TEST(FluxelParameter, CopiedPopupResetsToTheDefaultOfTheOriginal) {
  auto p = FluxelParameter::makePopup("p", nullptr, {"a", "b", "c"}, 0);
  p->setIndexOfSelectedItem(2);
  // Copied while the selection is 2 and the default 0. A copy that took the current selection as
  // its default would reset to 2 below.
  auto c = p->copy();
  EXPECT_EQ(c->indexOfSelectedItem(), 2);
  c->setIndexOfSelectedItem(1);
  c->resetToDefault();
  EXPECT_EQ(c->indexOfSelectedItem(), 0);
  p->resetToDefault();
  EXPECT_EQ(p->indexOfSelectedItem(), 0);
}

TEST(FluxelParameter, CopyKeepsTypeFieldsAndDropsOwnerAndConnection) {
  auto node = TestNode::make("n", 0, 1), up = TestNode::make("u", 0, 1);
  auto text = FluxelParameter::makeText("t", node.get(), "abc");
  text->setStringValue("changed");
  text->setRequiredHostPropertiesForVisibility({"hostSupportsLiveEvents"});
  auto t2 = text->copy();
  EXPECT_EQ(t2->owner(), nullptr);
  EXPECT_EQ(t2->stringValue(), "changed");
  EXPECT_EQ(t2->defaultText(), "abc");
  EXPECT_TRUE(t2->allowsMultilineText());
  EXPECT_EQ(t2->requiredHostPropertiesForVisibility().count("hostSupportsLiveEvents"), 1u);
  auto f = FluxelParameter::makeFloat("f", node.get(), -1, 2, 0.5, true);
  node->appendParameter(f);
  f->input()->connectToOutput(up->outputs()[0].get());
  auto f2 = f->copy();
  EXPECT_FALSE(f2->isConnected());
  EXPECT_EQ(f2->minValue(), -1.0);
  EXPECT_TRUE(f2->wantsProgramLocalParam());
  // The copy needs an input of its own that points back to the copy; sharing the original's input
  // would tie the two parameters together.
  EXPECT_EQ(f2->input()->owner(), f2.get());
  node->disconnectAll();
}

TEST(FluxelParameter, FailuresAreAssertionsOrLogs) {
  auto p = FluxelParameter::makePopup("p", nullptr, {"a", "b"}, 1);
  // Two items allow the indexes 0 and 1, so 2 is the first one too high. A refused index must
  // leave the selection at 1.
  EXPECT_THROW(p->setIndexOfSelectedItem(2), foundation::AssertionFailure);
  EXPECT_THROW(p->setIndexOfSelectedItem(-1), foundation::AssertionFailure);
  EXPECT_EQ(p->indexOfSelectedItem(), 1);
  foundation::LogCapture log;
  auto odd = make<FluxelParameter>("odd", nullptr);
  // An unknown type is only logged: the copy is still made and keeps type 42. The capture has to
  // exist before copy() runs to hold that message.
  odd->setParamType(42);
  auto c = odd->copy();
  EXPECT_EQ(c->paramType(), 42);
  EXPECT_TRUE(log.contains("unknown parameter type: 42"));
  EXPECT_EQ(FluxelParameter::makeBoolean("b", nullptr, false)->description().find("bool>") != std::string::npos, true);
}
