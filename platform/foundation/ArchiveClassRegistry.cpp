/*
 * Keeps two tables behind one mutex: factories by class name, and aliases from archived names to
 * the names they are read as. The lookups are separate, so an aliased name has to go through
 * resolve() before factory() can find its class.
 */
#include "platform/foundation/ArchiveClassRegistry.h"

#include <set>

namespace foundation {

ArchiveClassRegistry& ArchiveClassRegistry::shared() {
  static ArchiveClassRegistry registry;
  return registry;
}

void ArchiveClassRegistry::registerClass(const std::string& className, Factory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Registering a name again replaces its earlier factory.
  factories_[className] = std::move(factory);
}

void ArchiveClassRegistry::registerAlias(const std::string& archivedName, const std::string& readAsName) {
  std::lock_guard<std::mutex> lock(mutex_);
  aliases_[archivedName] = readAsName;
}

std::string ArchiveClassRegistry::resolve(const std::string& archivedName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string name = archivedName;
  // With aliases A to B and B to A, the eight steps end at A again instead of looping forever.
  for (int step = 0; step < 8; ++step) {
    auto it = aliases_.find(name);
    if (it == aliases_.end()) break;
    name = it->second;
  }
  return name;
}

std::optional<ArchiveClassRegistry::Factory> ArchiveClassRegistry::factory(const std::string& className) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = factories_.find(className);
  if (it == factories_.end()) return std::nullopt;
  // Returns a copy, so the factory can run after the lock is released and may itself use the
  // registry.
  return it->second;
}

bool ArchiveClassRegistry::isBuiltinClass(const std::string& className) {
  static const std::set<std::string> kBuiltin = {
      "NSArray",  "NSMutableArray",  "NSSet",         "NSMutableSet",    "NSDictionary", "NSMutableDictionary",
      "NSString", "NSMutableString", "NSData",        "NSMutableData",   "NSNumber",     "NSDate",
      "NSNull",   "NSOrderedSet",    "NSMutableOrderedSet"};
  return kBuiltin.count(className) != 0;
}

}  // namespace foundation
