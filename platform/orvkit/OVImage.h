// OVImage: the platform image class of the application layer: PNG images
// found by name in the folders registered for image search.
//
// `addBundleForImageSearch` registers a bundle folder (the library's resource
// folder, for example); `imageNamed` looks in each registered folder, first
// registered first, for "<name>", "<name>.png", "Resources/<name>.png" and
// "Contents/Resources/<name>.png", and keeps what it loaded. A name is a plain
// file name: one with a path separator, "..", or a NUL character is refused,
// so a name from outside cannot reach other files.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/kiron/KRPixelBuffer.h"

namespace orvkit {

class OVImage : public foundation::Object {
 public:
  ~OVImage() override;
  std::string className() const override { return "OVImage"; }

  static void addBundleForImageSearch(const std::string& bundlePath);
  // The image, or null when no registered folder holds a readable PNG of it.
  static foundation::Ref<OVImage> imageNamed(const std::string& name);
  // Forgets the folders and the loaded images (for tests).
  static void resetImageSearch();

  // Owned by the image.
  KRPixelBufferRef pixelBuffer() const { return pixels_; }
  const std::string& path() const { return path_; }

 private:
  OVImage(KRPixelBufferRef pixels, std::string path) : pixels_(pixels), path_(std::move(path)) {}
  KRPixelBufferRef pixels_;
  std::string path_;
};

}  // namespace orvkit
