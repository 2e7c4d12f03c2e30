// UserDefaults: the user's preferences, with registered defaults under them.
//
// A value set for a key wins over the value registered for it; registered
// values are never stored. A file-backed instance reads its property-list
// file when made and writes it atomically after every change, so nothing set
// is lost to a crash; an in-memory instance (tests) keeps everything in the
// process. Values must be property lists (no object references). Thread-safe.
// The standard instance is file-backed at
// <StandardFolders::userConfigFolder()>/Cascor/UserDefaults.plist.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace foundation {

class UserDefaults {
 public:
  // In memory only.
  UserDefaults();
  // Backed by the property-list file at `path` (made on the first change; an
  // unreadable file is logged and treated as empty).
  explicit UserDefaults(std::string path);

  static UserDefaults& standard();

  // Adds to the registered defaults (later registrations replace earlier ones).
  void registerDefaults(const Dictionary& defaults);

  // The set value, else the registered one, else none.
  Value objectForKey(const std::string& key) const;
  // False (and nothing changes) when `value` is not a property list.
  bool setObject(const Value& value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Typed readings, as the platform converts: numbers and the texts "YES",
  // "true" and numerals read as booleans and numbers; a number reads as text.
  bool boolForKey(const std::string& key) const;
  int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<Array> arrayForKey(const std::string& key) const;
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;

  void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
  void setInteger(int64_t value, const std::string& key) { setObject(Value(value), key); }
  void setDouble(double value, const std::string& key) { setObject(Value(value), key); }

  // The values set (not the registered ones).
  Dictionary persistentValues() const;
  // Writes the file now; true for in-memory instances.
  bool synchronize();

 private:
  void load();
  bool saveLocked();

  mutable std::mutex mutex_;
  std::string path_;  // empty: in memory
  Dictionary registered_;
  Dictionary values_;
};

}  // namespace foundation
