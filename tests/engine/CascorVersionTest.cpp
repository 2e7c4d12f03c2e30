/*
 * Pins the version that CascorLibraryVersion reports to 2.747.
 */
#include <gtest/gtest.h>

#include "cascor/CascorC.h"

TEST(CascorLibraryVersion, IsTwoPoint747) {
  CascorVersion v = CascorLibraryVersion();
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 747);
}
