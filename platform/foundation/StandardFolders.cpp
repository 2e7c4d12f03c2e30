/*
 * Builds folder paths from the environment on each call, caching nothing. A root takes the test
 * override first, then its XDG variable if it has one, then a default; the public folder functions
 * name these roots.
 */
#include "platform/foundation/StandardFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace foundation {

namespace {

// An empty variable counts as unset. The pointer belongs to the environment and a later change may
// invalidate it, so callers copy it into a string at once.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// An XDG variable counts only when it holds an absolute path.
const char* absoluteEnv(const char* name) {
  const char* v = env(name);
  return v && v[0] == '/' ? v : nullptr;
}

// An empty result means no override. A set root always yields at least a slash and the leaf, so
// callers can test for emptiness.
std::string testRoot(const char* leaf) {
  const char* root = env("CASCOR_FOLDER_ROOT");
  return root ? std::string(root) + "/" + leaf : std::string();
}

}  // namespace

// The test root does not move this folder; it only moves the roots built below.
std::string StandardFolders::homeFolder() {
  if (const char* home = env("HOME")) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string StandardFolders::userDataRoot() {
  if (std::string t = testRoot("user"); !t.empty()) return t;
  if (const char* xdg = absoluteEnv("XDG_DATA_HOME")) return xdg;
  return homeFolder() + "/.local/share";
}

std::string StandardFolders::localDataRoot() {
  if (std::string t = testRoot("local"); !t.empty()) return t;
  return "/usr/local/share";
}

std::string StandardFolders::userConfigFolder() {
  if (std::string t = testRoot("config"); !t.empty()) return t;
  if (const char* xdg = absoluteEnv("XDG_CONFIG_HOME")) return xdg;
  return homeFolder() + "/.config";
}

// Application Support and Library share one root, so the same name under either is the same file.
std::string StandardFolders::userApplicationSupportFolder() { return userDataRoot(); }
std::string StandardFolders::localApplicationSupportFolder() { return localDataRoot(); }
std::string StandardFolders::userLibraryFolder() { return userDataRoot(); }
std::string StandardFolders::localLibraryFolder() { return localDataRoot(); }

std::vector<std::string> StandardFolders::applicationSupportFolders() {
  return {userApplicationSupportFolder(), localApplicationSupportFolder()};
}

std::vector<std::string> StandardFolders::libraryFolders() { return {userLibraryFolder(), localLibraryFolder()}; }

}  // namespace foundation
