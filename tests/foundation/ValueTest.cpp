/*
 * Checks the value types that the other foundation classes exchange: dictionary order, number
 * conversion and copying. Containers copy by content, nested levels included, while object values
 * share one counted object.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Value.h"

using namespace foundation;

namespace {

TEST(Dictionary, KeepsInsertionOrderAndPlaceOnReplace) {
  Dictionary d;
  d.set("b", 1);
  d.set("a", 2);
  d.set("c", 3);
  // Replacing keeps the key's place, so "a" stays between "b" and "c".
  d.set("a", 4);
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(d["a"].integerValue(), 4);
  EXPECT_TRUE(d["missing"].isNull());
  EXPECT_TRUE(d.remove("b"));
  EXPECT_FALSE(d.remove("b"));
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"a", "c"}));
}

TEST(Value, NumbersConvertAndCompareAcrossKinds) {
  EXPECT_EQ(Value(true).integerValue(), 1);
  EXPECT_DOUBLE_EQ(Value(int64_t(3)).doubleValue(), 3.0);
  // The fraction is dropped, not rounded; rounding would give 3.
  EXPECT_EQ(Value(2.9).integerValue(), 2);
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_FALSE(Value("1") == Value(1));
  EXPECT_FALSE(Value("x").boolValue());
}

TEST(Value, CopiesAreDeep) {
  Array a{Value(1), Value(Dictionary{{"k", "v"}})};
  Value v(a);
  Value w = v;
  w.array()[1].dictionary().set("k", "changed");
  EXPECT_EQ(v.array()[1].dictionary()["k"].string(), "v");
}

TEST(Value, ObjectReferencesAreShared) {
  auto o = make<Object>();
  Value v(o);
  Value w = v;
  EXPECT_EQ(w.object().get(), o.get());
  // The three owners are o, v and w.
  EXPECT_EQ(o->retainCount(), 3);
}

}  // namespace
