// Image search by name.
#include "platform/orvkit/OVImage.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"

namespace orvkit {

namespace {

struct SearchState {
  std::mutex mutex;
  std::vector<std::string> bundles;
  std::map<std::string, foundation::Ref<OVImage>> loaded;
};

// The state is made on first use and never deleted, so its mutex and images stay usable while
// other statics are destroyed at exit.
SearchState& state() {
  static SearchState* s = new SearchState();
  return *s;
}

bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  // A NUL would cut the path short where it is passed on as a C string. The ".." test matches
  // anywhere, so "a..b" is refused as well.
  if (name.find('\0') != std::string::npos || name.find("..") != std::string::npos) return false;
  return true;
}

}  // namespace

OVImage::~OVImage() { KRPixelBufferRelease(pixels_); }

void OVImage::addBundleForImageSearch(const std::string& bundlePath) {
  if (bundlePath.empty()) return;
  SearchState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A repeated folder keeps its first place, so the search order does not change.
  for (const std::string& b : s.bundles)
    if (b == bundlePath) return;
  s.bundles.push_back(bundlePath);
}

foundation::Ref<OVImage> OVImage::imageNamed(const std::string& name) {
  if (!isPlainName(name)) {
    foundation::logMessage("** OVImage imageNamed: refused image name \"%s\"", name.c_str());
    return nullptr;
  }
  SearchState& s = state();
  // Held through the file search and the decoding, so two threads asking for one name get the same
  // image; the second waits and finds it loaded.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (auto it = s.loaded.find(name); it != s.loaded.end()) return it->second;
  namespace fs = std::filesystem;
  for (const std::string& bundle : s.bundles) {
    // The exact name goes first: "logo.png" tries "logo.png", then "logo.png.png".
    for (const fs::path& candidate : {fs::path(bundle) / name, fs::path(bundle) / (name + ".png"),
                                      fs::path(bundle) / "Resources" / (name + ".png"),
                                      fs::path(bundle) / "Contents" / "Resources" / (name + ".png")}) {
      std::error_code ec;
      // With an error code, a missing or unreachable path answers false instead of throwing.
      if (!fs::is_regular_file(candidate, ec)) continue;
      KRError err{};
      KRPixelBufferRef pixels = KRPixelBufferCreateFromFileAtUTF8Path(candidate.c_str(), 0, &err);
      // A file that does not decode is logged and passed over, so a later candidate or folder can
      // still supply the image.
      if (!pixels) {
        foundation::logMessage("** OVImage imageNamed: %s", err.description ? err.description : "");
        KRErrorClear(&err);
        continue;
      }
      auto image = foundation::Ref<OVImage>::adopt(new OVImage(pixels, candidate.string()));
      // Failures are not kept: a name that was not found is searched again next time, and can
      // succeed once its folder is added.
      s.loaded[name] = image;
      return image;
    }
  }
  return nullptr;
}

void OVImage::resetImageSearch() {
  SearchState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.bundles.clear();
  s.loaded.clear();
}

}  // namespace orvkit
