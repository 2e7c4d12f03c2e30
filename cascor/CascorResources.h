// CascorResources: where the library finds its own resources (node icons and
// other images found by name, later favourites and script plug-ins).
//
// In order: $CASCOR_RESOURCES when set; share/cascor beside the installed
// library (the folder holding the library's code, then the relative path from
// the library folder to the data folder the install used), when it exists; the
// source tree's resources/ for a build that is not installed.
#pragma once

#include <string>

class CascorResources {
 public:
  // The folder, worked out once per process unless $CASCOR_RESOURCES is set.
  static const std::string& folder();

 private:
  static std::string installedFolder();
};
