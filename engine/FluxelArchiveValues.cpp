/*
 * Converts between plain C++ collections and archive values. Encoding copies strings into arrays.
 * Decoding either skips what does not fit or stops with an error, depending on how serious the
 * mismatch is.
 */
#include "engine/FluxelArchiveValues.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

Array FluxelArchiveValues::arrayOfStrings(const std::vector<std::string>& strings) {
  Array a;
  a.reserve(strings.size());
  for (const auto& s : strings) a.emplace_back(s);
  return a;
}

// A set is walked in sorted order, so equal sets give equal arrays.
Array FluxelArchiveValues::arrayOfStrings(const std::set<std::string>& strings) {
  Array a;
  a.reserve(strings.size());
  for (const auto& s : strings) a.emplace_back(s);
  return a;
}

std::vector<std::string> FluxelArchiveValues::decodeStrings(foundation::KeyedUnarchiver& coder,
                                                            const std::string& key) {
  std::vector<std::string> out;
  for (const Value& item : coder.decodeArrayForKey(key))
    if (const std::string* s = item.asString()) out.push_back(*s);
  return out;
}

std::optional<Dictionary> FluxelArchiveValues::decodePropertyListDictionary(foundation::KeyedUnarchiver& coder,
                                                                            const std::string& key) {
  Value in = coder.decodeObjectForKey(key);
  // A missing dictionary gives no value, whereas one whose entries were all dropped gives an empty
  // dictionary, so callers can tell the two apart.
  if (in.isNull()) return std::nullopt;
  // The loop below relies on failWithError ending the decoding, since it treats the value as a
  // dictionary without asking again.
  if (!in.isDictionary()) coder.failWithError("value for key (" + key + ") is not a dictionary");
  Dictionary out;
  for (const auto& [k, v] : in.dictionary()) {
    // The test is made per top-level entry: one unsuitable value costs only its own key, and the
    // others are kept.
    if (foundation::PropertyList::isPropertyList(v)) {
      out.set(k, v);
    } else {
      foundation::logMessage("** Cascor unarchive: dropped entry '%s' of %s that is not a property-list value",
                             k.c_str(), key.c_str());
    }
  }
  return out;
}
