// ArchiveClassRegistry: archived class name -> factory of a blank object, for
// the keyed unarchiver.
//
// Only classes registered here (or with one unarchiver) and the built-in
// collection, string, number, data and date classes are ever made from an
// archive. Aliases map retired or foreign names ("GSMutableArray",
// "FluxelBufNode_2DMin") to the name they are read as; an alias may name a
// registered class or a built-in one. The shared registry is process-wide and
// thread-safe; classes register once, usually the first time they are used.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

namespace foundation {

class ArchiveClassRegistry {
 public:
  // Makes a blank object; it must implement Coding.
  using Factory = std::function<Ref<Object>()>;

  static ArchiveClassRegistry& shared();

  void registerClass(const std::string& className, Factory factory);
  void registerAlias(const std::string& archivedName, const std::string& readAsName);

  // The name an archived name is read as (aliases followed, at most a few
  // steps so that a loop of aliases ends).
  std::string resolve(const std::string& archivedName) const;
  // The factory registered under `className` (not followed through aliases).
  std::optional<Factory> factory(const std::string& className) const;

  // The platform classes the unarchiver reads itself.
  static bool isBuiltinClass(const std::string& className);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory> factories_;
  std::map<std::string, std::string> aliases_;
};

}  // namespace foundation
