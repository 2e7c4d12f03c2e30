// A temporary folder of the test process's own, so test processes running in
// parallel (ctest -j, several build trees) never share file names. Made on
// first use and removed when the process ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace cascor_test {

class TestTempFolder {
 public:
  TestTempFolder() {
    std::string pattern = std::string(::testing::TempDir()) + "cascor-test-XXXXXX";
    if (mkdtemp(pattern.data())) {
      path_ = pattern + "/";
      owned_ = true;
    } else {
      path_ = ::testing::TempDir();
    }
  }
  ~TestTempFolder() {
    std::error_code ignored;
    if (owned_) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool owned_ = false;
};

// The folder's path, ending in "/".
inline const std::string& testTempFolder() {
  static const TestTempFolder folder;
  return folder.path();
}

inline std::string testTempPath(const std::string& name) { return testTempFolder() + name; }

}  // namespace cascor_test
