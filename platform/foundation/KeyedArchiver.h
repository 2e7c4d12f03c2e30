// KeyedArchiver: writes a graph of objects as a keyed archive in the XML
// property-list form that the platform's keyed archiver writes and reads.
//
//   {"$archiver": "NSKeyedArchiver", "$version": 100000,
//    "$top": {key: {"CF$UID": n}, ...},
//    "$objects": ["$null", entry 1, entry 2, ...]}
//
// Each object is stored once, as a dictionary of its keys plus "$class" (a
// reference to {"$classname", "$classes"}); references are {"CF$UID": n},
// with 0 meaning none. Strings, numbers and data are stored as plain values;
// arrays and sets as {"NS.objects": [refs]}, dictionaries as {"NS.keys",
// "NS.objects"}, mutable strings as {"NS.string"}, mutable data as {"NS.data"},
// dates as {"NS.time"}. Keys of each entry are written sorted, as the
// platform's writer does.
//
// Usage: make an archiver, encode values under keys at the top level (usually
// one root object), then finishEncoding() gives the XML bytes. Objects must
// implement Coding; their encodeWithCoder() encodes their own keys through the
// same archiver. A conditional object is written as a reference only when the
// same object is also encoded unconditionally somewhere in the archive (before
// or after); otherwise as the none reference. Encoding an object that does not
// implement Coding, or a value with no archived form, raises CodingException.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Coding.h"
#include "platform/foundation/Value.h"

namespace foundation {

// The archived class of a value, where the encoder chooses it. Plain values
// (String, Number, Data) are written without a class entry.
enum class ArchiveClass {
  Automatic,  // NSArray, NSDictionary, plain strings, numbers and data, NSDate
  Array,
  MutableArray,
  Set,
  MutableSet,
  Dictionary,
  MutableDictionary,
  // An NSMutableDictionary whose keys that are decimal integers are written
  // as numbers (documents keep asset names so); other keys stay texts.
  NumberKeyedDictionary,
  String,
  MutableString,
  Number,
  Data,
  MutableData,
};

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

class KeyedArchiver {
 public:
  KeyedArchiver();
  ~KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // Archives `root` under "root", the platform's key for a root object; null
  // (with *outError) when it cannot be encoded.
  static std::optional<std::string> archivedDataWithRootObject(const Value& root, Ref<Error>* outError);

  // `value` may be null, any property-list value or an object implementing
  // Coding. `cls` chooses the archived class of this value itself; members of
  // collections are written with ArchiveClass::Automatic.
  void encodeObject(const Value& value, const std::string& key, ArchiveClass cls = ArchiveClass::Automatic);
  void encodeConditionalObject(const Object* object, const std::string& key);
  void encodeInt32(int32_t value, const std::string& key);
  void encodeInt64(int64_t value, const std::string& key);
  void encodeBool(bool value, const std::string& key);
  void encodeFloat(float value, const std::string& key);
  void encodeDouble(double value, const std::string& key);
  // Written as the platform writes a point: the text "{x, y}".
  void encodePoint(Point value, const std::string& key);
  void encodeData(const Data& value, const std::string& key);
  void encodeString(const std::string& value, const std::string& key);

  // Ends the archive and answers its XML bytes; no encoding afterwards.
  std::string finishEncoding();

  // The "{x, y}" text of a point (shortest text that reads back exactly).
  static std::string stringFromPoint(Point p);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
