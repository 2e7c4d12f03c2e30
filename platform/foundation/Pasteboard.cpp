/*
 * Keeps, for each named pasteboard, an ordered list of declared types and a map of the values set
 * for them. A type has to be declared before a setter accepts a value for it, and a new
 * declaration discards the old values. The typed setters and getters all go through
 * setValueForType and valueForType, which take the mutex; it is not recursive, so callers of those
 * two must not hold it. Readers get copies and convert them outside the lock.
 */
#include "platform/foundation/Pasteboard.h"

#include <algorithm>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

namespace foundation {

const char* const kGeneralPasteboardName = "Apple CFPasteboard general";
const char* const kPasteboardTypeString = "public.utf8-plain-text";

Pasteboard& Pasteboard::general() { return withName(kGeneralPasteboardName); }

Pasteboard& Pasteboard::withName(const std::string& name) {
  static std::mutex registryMutex;
  static std::map<std::string, std::unique_ptr<Pasteboard>> registry;
  std::lock_guard<std::mutex> lock(registryMutex);
  // Indexing creates an empty slot for a new name, filled on the next line. The registry lock
  // spans both steps, so two threads asking for the same name get the same pasteboard.
  auto& slot = registry[name];
  if (!slot) slot = std::make_unique<Pasteboard>(name);
  return *slot;
}

int64_t Pasteboard::declareTypes(const std::vector<std::string>& types, const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  types_.clear();
  for (const auto& t : types)
    if (std::find(types_.begin(), types_.end(), t) == types_.end()) types_.push_back(t);
  contents_.clear();
  owner_ = owner;
  // Counted even when the same types are declared again, so a changed number shows that the
  // contents were replaced.
  return ++changeCount_;
}

int64_t Pasteboard::addTypes(const std::vector<std::string>& types) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& t : types)
    if (std::find(types_.begin(), types_.end(), t) == types_.end()) types_.push_back(t);
  // Adding types keeps values and owner, and leaves the count as it was.
  return changeCount_;
}

// Also resets the owner to null, through the default argument.
int64_t Pasteboard::clearContents() { return declareTypes({}); }

int64_t Pasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
}

std::vector<std::string> Pasteboard::types() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_;
}

// The order of the argument decides, not the order of declaration: asking for {b, a} when {a, b}
// is declared answers b. A declared type counts even if no value has been set for it.
std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& types) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& t : types)
    if (std::find(types_.begin(), types_.end(), t) != types_.end()) return t;
  return std::nullopt;
}

const void* Pasteboard::owner() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return owner_;
}

bool Pasteboard::setValueForType(Value value, const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(types_.begin(), types_.end(), type) == types_.end()) return false;
  contents_[type] = std::move(value);
  return true;
}

bool Pasteboard::setPropertyListForType(const Value& plist, const std::string& type) {
  if (!PropertyList::isPropertyList(plist)) return false;
  return setValueForType(plist, type);
}

bool Pasteboard::setStringForType(const std::string& text, const std::string& type) {
  return setValueForType(Value(text), type);
}

bool Pasteboard::setDataForType(const Data& data, const std::string& type) { return setValueForType(Value(data), type); }

std::optional<Value> Pasteboard::valueForType(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = contents_.find(type);
  if (it == contents_.end()) return std::nullopt;
  return it->second;
}

// A null Value means that nothing was set. Data that doesn't parse as a property list is returned
// as data.
Value Pasteboard::propertyListForType(const std::string& type) const {
  std::optional<Value> v = valueForType(type);
  if (!v) return Value();
  if (const Data* d = v->asData()) {
    std::string_view bytes(reinterpret_cast<const char*>(d->data()), d->size());
    if (auto parsed = PropertyList::valueFromData(bytes, nullptr)) return *parsed;
  }
  return *v;
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const {
  std::optional<Value> v = valueForType(type);
  if (!v) return std::nullopt;
  if (const std::string* s = v->asString()) return *s;
  if (const Data* d = v->asData()) {
    std::string text(d->begin(), d->end());
    if (TextEncoding::isValidUTF8(text)) return text;
  }
  return std::nullopt;
}

std::optional<Data> Pasteboard::dataForType(const std::string& type) const {
  std::optional<Value> v = valueForType(type);
  if (!v) return std::nullopt;
  if (const Data* d = v->asData()) return *d;
  if (const std::string* s = v->asString()) return Data(s->begin(), s->end());
  // Other values, such as dictionaries or numbers, are given as the bytes of their XML form; none
  // if they have no such form.
  if (auto xml = PropertyList::xmlFromValue(*v, nullptr)) return Data(xml->begin(), xml->end());
  return std::nullopt;
}

}  // namespace foundation
