// StandardFolders: where the platform's standard folders are on this system.
//
// The user's Application Support and Library folders are $XDG_DATA_HOME
// (default ~/.local/share); the local (all users) ones are /usr/local/share.
// The user's preferences live under $XDG_CONFIG_HOME (default ~/.config).
// When CASCOR_FOLDER_ROOT is set (tests), the roots move under it: user
// folders to $CASCOR_FOLDER_ROOT/user, local ones to $CASCOR_FOLDER_ROOT/local,
// preferences to $CASCOR_FOLDER_ROOT/config. Relative XDG values are ignored,
// as the XDG rules say. The folders are answered, not made.
#pragma once

#include <string>
#include <vector>

namespace foundation {

class StandardFolders {
 public:
  static std::string userApplicationSupportFolder();
  static std::string localApplicationSupportFolder();
  static std::string userLibraryFolder();
  static std::string localLibraryFolder();
  // User first, then local.
  static std::vector<std::string> applicationSupportFolders();
  static std::vector<std::string> libraryFolders();
  static std::string userConfigFolder();
  static std::string homeFolder();

 private:
  static std::string userDataRoot();
  static std::string localDataRoot();
};

}  // namespace foundation
