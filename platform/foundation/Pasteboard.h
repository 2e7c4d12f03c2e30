// Pasteboard: in-process pasteboards for copy and paste and for drags.
//
// The general pasteboard and any number of named ones (made on first use,
// living for the process). Contents are declared first (declareTypes, which
// clears the old contents and counts a change), then set per declared type as
// a property list, a string or data. Reading a type answers what was set for
// it; data set for a type also reads as a property list when it holds one, and
// as text when it is UTF-8. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace foundation {

extern const char* const kGeneralPasteboardName;  // "Apple CFPasteboard general"
extern const char* const kPasteboardTypeString;   // "public.utf8-plain-text"

class Pasteboard {
 public:
  static Pasteboard& general();
  static Pasteboard& withName(const std::string& name);

  const std::string& name() const { return name_; }

  // Replaces the contents' types; answers the new change count. `owner` is
  // remembered for the caller (not retained).
  int64_t declareTypes(const std::vector<std::string>& types, const void* owner = nullptr);
  // Adds types to the declared ones; answers the change count.
  int64_t addTypes(const std::vector<std::string>& types);
  // Empties the pasteboard; answers the new change count.
  int64_t clearContents();
  int64_t changeCount() const;
  std::vector<std::string> types() const;
  // The first of `types` that the pasteboard holds.
  std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) const;
  const void* owner() const;

  // False when `type` was not declared (or the value is no property list).
  bool setPropertyListForType(const Value& plist, const std::string& type);
  bool setStringForType(const std::string& text, const std::string& type);
  bool setDataForType(const Data& data, const std::string& type);

  Value propertyListForType(const std::string& type) const;
  std::optional<std::string> stringForType(const std::string& type) const;
  std::optional<Data> dataForType(const std::string& type) const;

  explicit Pasteboard(std::string name) : name_(std::move(name)) {}

 private:
  bool setValueForType(Value value, const std::string& type);
  std::optional<Value> valueForType(const std::string& type) const;

  mutable std::mutex mutex_;
  std::string name_;
  std::vector<std::string> types_;
  std::map<std::string, Value> contents_;
  const void* owner_ = nullptr;
  int64_t changeCount_ = 0;
};

}  // namespace foundation
