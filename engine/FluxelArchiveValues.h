// FluxelArchiveValues: typed reading and writing of the collection values in
// the engine's archived objects (port and parameter arrays, string lists and
// sets, dictionaries).
//
// Archives come from outside: a collection of the wrong kind or a member of
// the wrong class ends decoding with an error (KeyedUnarchiver::failWithError);
// string lists skip members that are not text. Used by the encode and decode
// operations of FluxelTree, FluxelNode and the ports and parameters.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FluxelArchiveValues {
 public:
  // The objects under `key`: none or missing gives an empty list; anything
  // but an array of T objects fails the decoding.
  template <class T>
  static std::vector<foundation::Ref<T>> decodeObjectsOfClass(foundation::KeyedUnarchiver& coder,
                                                              const std::string& key) {
    std::vector<foundation::Ref<T>> out;
    foundation::Value v = coder.decodeObjectForKey(key);
    if (v.isNull()) return out;
    if (!v.isArray()) coder.failWithError("value for key (" + key + ") is not an array");
    out.reserve(v.array().size());
    for (const foundation::Value& item : v.array()) {
      T* object = item.asObject<T>();
      if (!object) coder.failWithError("array for key (" + key + ") holds an object of the wrong class");
      out.emplace_back(object);
    }
    return out;
  }

  template <class T>
  static foundation::Array arrayOf(const std::vector<foundation::Ref<T>>& objects) {
    foundation::Array a;
    a.reserve(objects.size());
    for (const auto& o : objects) a.emplace_back(foundation::Ref<foundation::Object>(o));
    return a;
  }

  static foundation::Array arrayOfStrings(const std::vector<std::string>& strings);
  static foundation::Array arrayOfStrings(const std::set<std::string>& strings);
  // The text members of the array or set under `key` (others are skipped).
  static std::vector<std::string> decodeStrings(foundation::KeyedUnarchiver& coder, const std::string& key);

  // The dictionary under `key` (none when missing or none) with only its
  // property-list entries: values that hold archived engine objects are
  // dropped (logged), so that a document cannot hang nodes or trees into
  // metadata.
  static std::optional<foundation::Dictionary> decodePropertyListDictionary(foundation::KeyedUnarchiver& coder,
                                                                            const std::string& key);
};
