/*
 * Looks each key up in two dictionaries, first values_ and then registered_, and converts what it
 * finds to the type asked for. The typed readers go through objectForKey, so they convert a copy
 * after the lock on mutex_ is released. Changes rewrite the whole file through saveLocked, whose
 * callers must already hold mutex_. Only load touches the dictionaries without the lock, because
 * it runs while the object is still being constructed.
 */
#include "platform/foundation/UserDefaults.h"

#include <strings.h>

#include <charconv>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StandardFolders.h"

namespace foundation {

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

UserDefaults& UserDefaults::standard() {
  // Built on the first call, which is when the file is read; concurrent first calls wait for the
  // construction to finish.
  static UserDefaults defaults(StandardFolders::userConfigFolder() + "/Cascor/UserDefaults.plist");
  return defaults;
}

void UserDefaults::load() {
  if (!FileIO::fileExists(path_)) return;
  Ref<Error> error;
  std::optional<std::string> bytes = FileIO::readFile(path_, &error);
  std::optional<Value> v = bytes ? PropertyList::valueFromData(*bytes, &error) : std::nullopt;
  if (v && v->isDictionary()) {
    values_ = v->dictionary();
    return;
  }
  logMessage("** user defaults: cannot read '%s' (%s); starting empty", path_.c_str(),
             error ? error->localizedDescription().c_str() : "not a dictionary");
}

bool UserDefaults::saveLocked() {
  if (path_.empty()) return true;
  Ref<Error> error;
  size_t slash = path_.rfind('/');
  std::optional<std::string> xml = PropertyList::xmlFromValue(Value(values_), &error);
  // The chain stops at the first failure, so the file is not touched unless the values convert to
  // XML and the folder step succeeds. A path without a slash has no folder to create.
  bool ok = xml && (slash == std::string::npos || FileIO::createDirectory(path_.substr(0, slash), true, &error)) &&
            FileIO::writeFile(path_, *xml, FileIO::WriteMode::Atomic, &error);
  if (!ok) logMessage("** user defaults: cannot write '%s' (%s)", path_.c_str(), error->localizedDescription().c_str());
  return ok;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard<std::mutex> lock(mutex_);
  registered_.merge(defaults);
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied while the lock is held: find points into the entries, which a later change could move
  // or erase.
  if (const Value* v = values_.find(key)) return *v;
  if (const Value* v = registered_.find(key)) return *v;
  return Value();
}

bool UserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.isNull()) {
    // Has to happen before the lock below is taken, since removeObjectForKey locks the same
    // non-recursive mutex.
    removeObjectForKey(key);
    return true;
  }
  if (!PropertyList::isPropertyList(value)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  values_.set(key, value);
  // The result is not passed on: true from setObject means the value was accepted in memory, while
  // synchronize reports whether a write succeeded.
  saveLocked();
  return true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An absent key causes no write. After a removal, a registered value for the key shows through
  // again.
  if (values_.remove(key)) saveLocked();
}

bool UserDefaults::boolForKey(const std::string& key) const {
  Value v = objectForKey(key);
  // Text that is neither word counts by its leading integer, so "2x" is true and "no", which gives
  // 0, is false.
  if (const std::string* s = v.asString())
    return strcasecmp(s->c_str(), "yes") == 0 || strcasecmp(s->c_str(), "true") == 0 || std::atoll(s->c_str()) != 0;
  return v.boolValue();
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const std::string* s = v.asString()) return static_cast<int64_t>(parseDouble(s->c_str()));
  return v.integerValue();
}

double UserDefaults::doubleForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const std::string* s = v.asString()) return parseDouble(s->c_str());
  return v.doubleValue();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const std::string* s = v.asString()) return *s;
  if (v.isBoolean() || v.isInteger()) return format("%lld", static_cast<long long>(v.integerValue()));
  if (v.isReal()) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 gives "0.1". It adds no terminator, hence the end pointer.
    auto r = std::to_chars(buf, buf + sizeof buf, v.doubleValue());
    return std::string(buf, r.ptr);
  }
  return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const Array* a = v.asArray()) return *a;
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const Dictionary* d = v.asDictionary()) return *d;
  return std::nullopt;
}

Dictionary UserDefaults::persistentValues() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return saveLocked();
}

}  // namespace foundation
