// Test programs that link the whole library register every node family before
// their first test, as the library's entry points do, so that each test can
// run on its own (CTest runs them one per process).
#include <gtest/gtest.h>

#include "cascor/CascorNodeClasses.h"

namespace {

class RegisterNodeClasses : public ::testing::Environment {
 public:
  void SetUp() override { CascorRegisterNodeClasses(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new RegisterNodeClasses());

}  // namespace
