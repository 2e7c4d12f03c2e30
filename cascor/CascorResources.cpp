/*
 * Finds the resource folder by trying a list of places and taking the first that answers. The
 * environment is read on every call, while the installed and source-tree places are tried once and
 * the result is kept for the process. An empty string means that no place was found.
 */
#include "cascor/CascorResources.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder holding the file whose code this is: libcascor.so, or a program
// the static library is linked into.
std::string codeFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(&codeFolder), &info) || !info.dli_fname) return std::string();
  // The loader may report a relative or linked path; realpath makes it absolute and allocates the
  // buffer, which must be freed here.
  char* real = ::realpath(info.dli_fname, nullptr);
  if (!real) return std::string();
  std::string path(real);
  std::free(real);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string CascorResources::installedFolder() {
#ifdef CASCOR_RESOURCE_RELATIVE_DIR
  std::string code = codeFolder();
  if (!code.empty()) {
    std::string candidate = code + "/" + CASCOR_RESOURCE_RELATIVE_DIR;
    if (isFolder(candidate)) {
      char* real = ::realpath(candidate.c_str(), nullptr);
      if (real) {
        // Removes any ".." steps; if realpath fails, the joined path is returned as it stands.
        candidate = real;
        std::free(real);
      }
      return candidate;
    }
  }
#endif
  return std::string();
}

const std::string& CascorResources::folder() {
  // The result is a reference, so the string must outlive the call. One per thread keeps threads
  // from overwriting each other, but a later call on the same thread may change the text behind an
  // earlier reference.
  thread_local std::string fromEnvironment;
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv("CASCOR_RESOURCES"); env && *env) {
    fromEnvironment = env;
    return fromEnvironment;
  }
  static const std::string found = [] {
    std::string installed = installedFolder();
    if (!installed.empty()) return installed;
#ifdef CASCOR_RESOURCE_DIR
    return std::string(CASCOR_RESOURCE_DIR);
#else
    return std::string();
#endif
  }();
  return found;
}
