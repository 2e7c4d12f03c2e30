// PropertyListPrecheck: checks property-list bytes before libplist reads them.
//
// libplist parses and frees nested arrays and dictionaries recursively, so a
// file nesting a few hundred thousand deep overflows the stack; and it aborts
// the process (an assertion) on a dictionary key holding a NUL character; a
// small binary file of shared arrays expands to billions of nodes. The
// check walks the XML tags or the binary object table without building
// anything and refuses such files, so PropertyList::parse can answer an error
// instead. XML may not hold a NUL character at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class PropertyListPrecheck {
 public:
  // Nothing when libplist may read the bytes, else the reason not to.
  static std::optional<std::string> checkXML(std::string_view bytes, int maximumDepth);
  // Binary files may share objects, which libplist copies at each use, so
  // the node count of the expanded tree is limited too.
  static std::optional<std::string> checkBinary(std::string_view bytes, int maximumDepth, uint64_t maximumNodes);
};

}  // namespace foundation
