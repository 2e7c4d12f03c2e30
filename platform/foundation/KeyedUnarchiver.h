// KeyedUnarchiver: reads keyed archives in the platform's XML property-list
// form (see KeyedArchiver for the layout) back into values and objects.
//
// Decoding gives foundation Values: arrays and sets as Array, dictionaries as
// Dictionary, strings, numbers, data and dates as themselves, "$null" as null,
// and archived objects as Ref<Object>. Objects are made only for class names
// that resolve (through ArchiveClassRegistry aliases) to a class registered
// with this unarchiver or with the shared registry; any other name goes to the
// delegate, which may name a substitute class, else decoding fails. Each object
// is made blank, recorded under its reference, and then reads its keys in
// initWithCoder() (see Coding), so that references back to it, shared or
// cyclic, answer the same object.
//
// Archives come from outside: a malformed entry, a reference out of range, a
// value of the wrong type, a cycle through arrays or dictionaries, nesting
// beyond maximumDepth(), an expansion beyond maximumValueCount() (shared
// arrays nested inside each other), truncated or non-XML bytes all end
// decoding with an Error, never a crash or hang.
//
// The decode calls read the keys of the object whose initWithCoder() is
// running, or of the archive's top level outside of one. Inside
// initWithCoder() they raise CodingException on failure; the entry points
// (create, decodeTopLevelObjectForKey, unarchiveObjectWithData) catch it and
// answer the Error. Missing keys read as none, 0, NO, empty text or (0, 0).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

namespace foundation {

class KeyedUnarchiver;

class KeyedUnarchiverDelegate {
 public:
  virtual ~KeyedUnarchiverDelegate() = default;
  // An archived class that no class or alias answers. `classes` is the
  // archive's "$classes" list. Answer the name of a known class to read the
  // object as, or nothing to fail the decoding.
  virtual std::optional<std::string> unarchiverCannotDecodeObjectOfClassNameOriginalClasses(
      KeyedUnarchiver& unarchiver, const std::string& className, const std::vector<std::string>& classes) = 0;
};

class KeyedUnarchiver {
 public:
  // Each level of nesting takes about 1.2 KB of stack in an optimised build
  // and several times that under the sanitizers; 64 levels stay well inside a
  // 256 KB host thread's stack. Effect documents nest about 7 deep.
  static constexpr int kDefaultMaximumDepth = 64;
  static constexpr size_t kDefaultMaximumValueCount = size_t(1) << 20;

  // Opens an archive; null (with *outError) when the bytes are not an XML
  // keyed archive.
  static std::unique_ptr<KeyedUnarchiver> create(std::string_view bytes, Ref<Error>* outError);
  // Reads the root object (key "root") of an archive.
  static std::optional<Value> unarchiveObjectWithData(std::string_view bytes, Ref<Error>* outError,
                                                      KeyedUnarchiverDelegate* delegate = nullptr);

  ~KeyedUnarchiver();
  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

  // Not retained; the caller keeps it alive while decoding.
  void setDelegate(KeyedUnarchiverDelegate* delegate);
  KeyedUnarchiverDelegate* delegate() const;
  // A class known to this unarchiver only; looked up before the shared registry.
  void registerClass(const std::string& className, ArchiveClassRegistry::Factory factory);
  void setMaximumDepth(int depth);
  int maximumDepth() const;
  void setMaximumValueCount(size_t count);
  size_t maximumValueCount() const;

  // Decodes the value under a top-level key: none when the key is missing,
  // std::nullopt (with *outError) when decoding fails.
  std::optional<Value> decodeTopLevelObjectForKey(const std::string& key, Ref<Error>* outError);

  bool containsValueForKey(const std::string& key) const;
  Value decodeObjectForKey(const std::string& key);
  // A dictionary whose keys may be integers (read as their decimal text),
  // as number-keyed dictionaries are archived; none when absent.
  Value decodeNumberKeyedDictionaryForKey(const std::string& key);
  // The object under `key`, or null when missing or none; a value of another
  // class is a failure.
  template <class T>
  Ref<T> decodeObjectOfClassForKey(const std::string& key) {
    Value v = decodeObjectForKey(key);
    if (v.isNull()) return nullptr;
    T* object = v.asObject<T>();
    if (!object) failWrongType(key, "an object of the expected class");
    return Ref<T>(object);
  }
  int32_t decodeInt32ForKey(const std::string& key);
  int64_t decodeInt64ForKey(const std::string& key);
  bool decodeBoolForKey(const std::string& key);
  float decodeFloatForKey(const std::string& key);
  double decodeDoubleForKey(const std::string& key);
  Point decodePointForKey(const std::string& key);
  Data decodeDataForKey(const std::string& key);
  // Text, array and dictionary objects; missing or none reads as empty.
  std::string decodeStringForKey(const std::string& key);
  Array decodeArrayForKey(const std::string& key);
  Dictionary decodeDictionaryForKey(const std::string& key);

  // The class name the archive records for the object whose initWithCoder()
  // is running, before aliases were followed (a retired class read as its
  // successor tells which one it was); empty outside of one.
  std::string archivedClassNameOfCurrentObject() const;

  // Ends decoding with an error (raises CodingException).
  [[noreturn]] void failWithError(const std::string& message);
  void finishDecoding();

  // Parses "{x, y}" (and the "{x = 1; y = 2}" form of older writers).
  static std::optional<Point> pointFromString(std::string_view text);

 private:
  KeyedUnarchiver();
  [[noreturn]] void failWrongType(const std::string& key, const char* expected);
  // The number under `key` (a reference to one, or a plain number or boolean);
  // null when the key is absent; a wrong type fails.
  Value decodeNumberValueForKey(const std::string& key);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
