/*
 * Checks that references share one count and delete the object once, and that descriptions use the
 * runtime class name.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

using foundation::make;
using foundation::Object;
using foundation::Ref;

namespace {

struct Tracked : Object {
  explicit Tracked(int* deaths) : deaths_(deaths) {}
  ~Tracked() override {
    // Counting deaths instead of setting a flag lets a second destruction show up as 2.
    ++*deaths_;
    // Naming itself while it goes (as a notification would) must be harmless.
    Ref<Object> self(this);
  }
  int* deaths_;
};

TEST(Object, RefCountsAndDeletesOnce) {
  int deaths = 0;
  {
    Ref<Tracked> a = make<Tracked>(&deaths);
    EXPECT_EQ(a->retainCount(), 1);
    Ref<Tracked> b = a;
    EXPECT_EQ(a->retainCount(), 2);
    // Converting to a base-class reference still raises the same count.
    Ref<Object> c = b;
    EXPECT_EQ(a->retainCount(), 3);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(Object, DescriptionNamesTheClass) {
  int deaths = 0;
  auto t = make<Tracked>(&deaths);
  EXPECT_EQ(t->className(), "Tracked");
  // rfind with position 0 can match only at the start, making this a prefix test; the address
  // after it varies.
  EXPECT_EQ(t->description().rfind("<Tracked: 0x", 0), 0u);
  EXPECT_EQ(foundation::describe(nullptr), "(null)");
}

}  // namespace
