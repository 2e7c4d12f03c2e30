// Value: one property-list value.
//
// Null, boolean, integer (signed 64-bit), real (double), string (UTF-8), data
// (bytes), date (seconds since 2001-01-01 00:00:00 UTC, the platform's reference
// date), array, dictionary, and a reference to an engine object where a
// dictionary carries objects (user info, side-bus dictionaries). Values copy
// deeply except for object references, which are shared.
//
// Dictionaries keep insertion order, so anything written from them (documents,
// JSON, program text built from them) is the same on every run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Object.h"

namespace foundation {

class Value;

using Data = std::vector<uint8_t>;

struct Date {
  double secondsSinceReferenceDate = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

using Array = std::vector<Value>;

// Insertion-ordered string-keyed map. Setting an existing key keeps its place.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary();
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  size_t size() const;
  bool empty() const;
  bool contains(const std::string& key) const { return find(key) != nullptr; }

  // The value under `key`, or null when absent.
  const Value* find(const std::string& key) const;
  Value* find(const std::string& key);
  // The value under `key`, or a shared null value when absent.
  const Value& operator[](const std::string& key) const;

  void set(const std::string& key, Value value);
  bool remove(const std::string& key);
  void clear();
  // Adds every entry of `other`, replacing values under keys already present.
  void merge(const Dictionary& other);

  std::vector<std::string> keys() const;
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  enum class Type { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t(i)) {}
  Value(unsigned i) : v_(int64_t(i)) {}
  Value(long i) : v_(int64_t(i)) {}
  Value(long long i) : v_(int64_t(i)) {}
  Value(unsigned long i) : v_(int64_t(i)) {}
  Value(unsigned long long i) : v_(int64_t(i)) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(double(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(foundation::Data d) : v_(std::move(d)) {}
  Value(foundation::Date d) : v_(d) {}
  Value(foundation::Array a) : v_(std::move(a)) {}
  Value(foundation::Dictionary d) : v_(std::move(d)) {}
  Value(Ref<Object> o) : v_(std::move(o)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(Ref<T> o) : v_(Ref<Object>(std::move(o))) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBoolean() const { return type() == Type::Boolean; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isBoolean() || isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }
  bool isObject() const { return type() == Type::Object; }

  // Numeric readings convert between booleans, integers and reals, as the
  // platform's number objects do; anything else reads as 0 / NO.
  bool boolValue() const;
  int64_t integerValue() const;
  double doubleValue() const;

  // Typed access; asking for the wrong type throws std::bad_variant_access.
  const std::string& string() const { return std::get<std::string>(v_); }
  const foundation::Data& data() const { return std::get<foundation::Data>(v_); }
  foundation::Date date() const { return std::get<foundation::Date>(v_); }
  const foundation::Array& array() const { return std::get<foundation::Array>(v_); }
  foundation::Array& array() { return std::get<foundation::Array>(v_); }
  const foundation::Dictionary& dictionary() const { return std::get<foundation::Dictionary>(v_); }
  foundation::Dictionary& dictionary() { return std::get<foundation::Dictionary>(v_); }
  const Ref<Object>& object() const { return std::get<Ref<Object>>(v_); }

  // Typed access that answers null when the value has another type.
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const foundation::Array* asArray() const { return std::get_if<foundation::Array>(&v_); }
  const foundation::Dictionary* asDictionary() const { return std::get_if<foundation::Dictionary>(&v_); }
  const foundation::Data* asData() const { return std::get_if<foundation::Data>(&v_); }
  template <class T>
  T* asObject() const {
    auto* r = std::get_if<Ref<Object>>(&v_);
    return r ? dynamic_cast<T*>(r->get()) : nullptr;
  }

  // The "%@" text of the value, in the platform's description style.
  std::string description() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, foundation::Data, foundation::Date,
               foundation::Array, foundation::Dictionary, Ref<Object>>
      v_;
};

// Defined here, where Value is complete.
inline size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline void Dictionary::clear() { entries_.clear(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const { return entries_.end(); }

}  // namespace foundation
