/*
 * Converts between Value trees and libplist node trees, and between node trees and their
 * serialized forms. Reading goes from bytes through parse, which runs a precheck before libplist
 * sees the data, to toValue; writing goes from fromValue to toXML. Both recursive converters carry
 * a depth, starting at 0 for the root, and a failure text that the public methods turn into an
 * Error. PlistPtr owns a whole tree, while the raw nodes handled inside the converters belong to
 * their container once added to it.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

#include "platform/foundation/PropertyListPrecheck.h"

namespace foundation {

const char* const kFoundationErrorDomain = "NSCocoaErrorDomain";

// plist_free takes the children along with the node, so a PlistPtr should hold a root and not a
// node inside another tree.
void PlistDeleter::operator()(void* node) const {
  if (node) plist_free(static_cast<plist_t>(node));
}

namespace {

// Nodes a binary file may expand to (objects are copied at each reference).
constexpr uint64_t kMaximumBinaryNodeCount = uint64_t(1) << 22;

// libplist parses reals with strtod, which follows the thread's locale.
class CLocaleScope {
 public:
  // uselocale affects the calling thread alone and returns the locale it replaces, which the
  // destructor puts back. Copying is disabled because a second restore could come at the wrong
  // time.
  CLocaleScope() : previous_(uselocale(cLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  static locale_t cLocale() {
    // Created once and kept for the life of the process, so a scope costs no allocation after the
    // first.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
  }
  locale_t previous_;
};

Ref<Error> plistError(int64_t code, const std::string& message) {
  return Error::create(kFoundationErrorDomain, code, message);
}

// Skips a UTF-8 byte order mark and then blanks, and asks for '<' as the first real character.
// This is just a cheap filter; empty or blank input answers false.
bool looksLikeXML(std::string_view bytes) {
  size_t i = 0;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    i = 3;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return i < bytes.size() && bytes[i] == '<';
}

// Returns a node the caller owns, or null with the reason in failure. The root has depth 0, so
// values up to and including kMaximumNestingDepth are accepted.
plist_t plistFromValue(const Value& v, int depth, std::string& failure) {
  if (depth > PropertyList::kMaximumNestingDepth) {
    failure = "property list nests too deeply";
    return nullptr;
  }
  switch (v.type()) {
    case Value::Type::Null: failure = "null has no property-list form"; return nullptr;
    case Value::Type::Boolean: return plist_new_bool(v.boolValue() ? 1 : 0);
    case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
    case Value::Type::Real: return plist_new_real(v.doubleValue());
    case Value::Type::String: return plist_new_string(v.string().c_str());
    case Value::Type::Data: {
      const Data& d = v.data();
      return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Value::Type::Date: {
      double s = v.date().secondsSinceReferenceDate;
      double whole = std::floor(s);
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused as well. Casting an out-of-range double to int32_t would be undefined.
      if (!(whole >= INT32_MIN && whole <= INT32_MAX)) {
        failure = "date out of the property-list range";
        return nullptr;
      }
      // Rounding down keeps the microseconds from going negative: -1.25 becomes -2 seconds and
      // 750000 microseconds, which scalarFromPlist adds up to -1.25 again.
      return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround((s - whole) * 1e6)));
    }
    case Value::Type::Array: {
      plist_t a = plist_new_array();
      for (const Value& item : v.array()) {
        plist_t child = plistFromValue(item, depth + 1, failure);
        if (!child) {
          // The child never made it into the array, but the earlier ones did and are freed with
          // it. The dictionary case below does the same.
          plist_free(a);
          return nullptr;
        }
        // The array takes ownership of the child, so it must not be freed separately.
        plist_array_append_item(a, child);
      }
      return a;
    }
    case Value::Type::Dictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [key, item] : v.dictionary()) {
        plist_t child = plistFromValue(item, depth + 1, failure);
        if (!child) {
          plist_free(d);
          return nullptr;
        }
        plist_dict_set_item(d, key.c_str(), child);
      }
      return d;
    }
    case Value::Type::Object: failure = "an object reference has no property-list form"; return nullptr;
  }
  return nullptr;
}

// The value of a node that holds no other nodes; false for a container or an
// unknown node. Kept out of valueFromPlist so that each level of nesting
// there takes little stack.
[[gnu::noinline]] bool scalarFromPlist(plist_t node, Value& out) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Values from 2^63 up wrap to negative: 2^64-1 reads as -1, the reverse of the cast in
      // plistFromValue.
      out = Value(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = Value(d);
      return true;
    }
    case PLIST_STRING: {
      // Not plist_get_string_val: it asserts on an embedded NUL ("&#0;").
      uint64_t length = 0;
      // The pointer belongs to the node and must not be freed. Building the string from the length
      // keeps characters after a NUL.
      const char* s = plist_get_string_ptr(node, &length);
      out = Value(s ? std::string(s, length) : std::string());
      return true;
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      const auto* p = reinterpret_cast<const uint8_t*>(bytes);
      // plist_get_data_val hands out an allocated copy, freed below once its bytes are in the
      // Data. With a null pointer the range is empty.
      out = Value(Data(p, p + (bytes ? length : 0)));
      std::free(bytes);
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      out = Value(Date{sec + usec / 1e6});
      return true;
    }
    case PLIST_UID: {
      uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      // Value has no type for a UID, so 7 becomes a dictionary with the single entry CF$UID = 7.
      // Written back, that is an ordinary dictionary node.
      out = Value(Dictionary{{"CF$UID", Value(static_cast<int64_t>(uid))}});
      return true;
    }
    default: return false;
  }
}

// Fills out only on success; a failure deep in the tree passes straight up through the callers
// with its text unchanged. The nodes stay owned by the tree being read.
bool valueFromPlist(plist_t node, int depth, Value& out, std::string& failure) {
  if (depth > PropertyList::kMaximumNestingDepth) {
    failure = "property list nests too deeply";
    return false;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_ARRAY: {
      Array items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        Value item;
        if (!valueFromPlist(plist_array_get_item(node, i), depth + 1, item, failure)) return false;
        items.push_back(std::move(item));
      }
      out = Value(std::move(items));
      return true;
    }
    case PLIST_DICT: {
      Dictionary dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &key, &child);
        // A null child marks the end of the dictionary. The key is an allocated copy, freed on
        // each way out of the loop body.
        if (!child) {
          std::free(key);
          break;
        }
        Value item;
        bool ok = valueFromPlist(child, depth + 1, item, failure);
        if (ok) dict.set(key ? key : "", std::move(item));
        std::free(key);
        if (!ok) {
          // The iterator is a separate allocation, so this early return has to free it just as the
          // normal end does.
          std::free(it);
          return false;
        }
      }
      std::free(it);
      out = Value(std::move(dict));
      return true;
    }
    default:
      if (scalarFromPlist(node, out)) return true;
      failure = "unknown property-list node";
      return false;
  }
}

}  // namespace

PlistPtr PropertyList::parse(std::string_view bytes, bool allowBinary, Ref<Error>* outError) {
  // libplist takes a 32-bit length; a larger size would be cut by the cast below.
  if (bytes.empty() || bytes.size() > UINT32_MAX) {
    setError(outError, plistError(kPropertyListReadCorruptError, "property list is empty or too large"));
    return nullptr;
  }
  plist_t root = nullptr;
  const auto length = static_cast<uint32_t>(bytes.size());
  // One container level more than toValue() reads: the XML form's <plist> holds the root.
  std::optional<std::string> refused;
  // With allowBinary false, binary data falls through to the XML test, fails it because it starts
  // with 'b', and ends in the XML-specific message below.
  if (allowBinary && plist_is_binary(bytes.data(), length)) {
    // The check runs before libplist builds its tree, so that excessive depth or expansion is
    // refused before memory and stack are spent on it.
    refused = PropertyListPrecheck::checkBinary(bytes, kMaximumNestingDepth + 1, kMaximumBinaryNodeCount);
    if (!refused) plist_from_bin(bytes.data(), length, &root);
  } else if (looksLikeXML(bytes)) {
    refused = PropertyListPrecheck::checkXML(bytes, kMaximumNestingDepth + 1);
    // Has to be in place before plist_from_xml: under a locale with a decimal comma, strtod would
    // stop at the point and read 1.5 as 1.
    CLocaleScope cLocale;
    if (!refused) plist_from_xml(bytes.data(), length, &root);
  }
  if (refused) {
    setError(outError, plistError(kPropertyListReadCorruptError, *refused));
    return nullptr;
  }
  // Reached when neither format was recognised, or when libplist rejected data that had passed the
  // precheck.
  if (!root) {
    setError(outError, plistError(kPropertyListReadCorruptError,
                                  allowBinary ? "data is not a well-formed property list"
                                              : "data is not a well-formed XML property list"));
    return nullptr;
  }
  return PlistPtr(root);
}

std::string PropertyList::toXML(const void* node) {
  char* xml = nullptr;
  uint32_t length = 0;
  // The const_cast is needed because libplist's API takes non-const handles. If no text is
  // produced, xml stays null and the result is an empty string.
  plist_to_xml(static_cast<plist_t>(const_cast<void*>(node)), &xml, &length);
  std::string text(xml ? xml : "", xml ? length : 0);
  if (xml) plist_to_xml_free(xml);
  return text;
}

PlistPtr PropertyList::fromValue(const Value& value, Ref<Error>* outError) {
  std::string failure;
  plist_t node = plistFromValue(value, 0, failure);
  if (!node) setError(outError, plistError(kPropertyListWriteInvalidError, "property list: " + failure));
  return PlistPtr(node);
}

// The node is borrowed: the result is a separate copy, and the caller keeps ownership of the tree.
std::optional<Value> PropertyList::toValue(const void* node, Ref<Error>* outError) {
  std::string failure;
  Value out;
  if (!valueFromPlist(static_cast<plist_t>(const_cast<void*>(node)), 0, out, failure)) {
    setError(outError, plistError(kPropertyListReadCorruptError, "property list: " + failure));
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> PropertyList::xmlFromValue(const Value& value, Ref<Error>* outError) {
  PlistPtr node = fromValue(value, outError);
  if (!node) return std::nullopt;
  return toXML(node.get());
}

// Accepts both binary and XML. The node tree is freed on return, after its contents have been
// copied into the Value.
std::optional<Value> PropertyList::valueFromData(std::string_view bytes, Ref<Error>* outError) {
  PlistPtr node = parse(bytes, true, outError);
  if (!node) return std::nullopt;
  return toValue(node.get(), outError);
}

// Judges types alone, going through containers recursively. Nesting depth and date range are
// tested in plistFromValue, so a value accepted here can still fail to convert.
bool PropertyList::isPropertyList(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Object: return false;
    case Value::Type::Array:
      for (const Value& v : value.array())
        if (!isPropertyList(v)) return false;
      return true;
    case Value::Type::Dictionary:
      for (const auto& e : value.dictionary())
        if (!isPropertyList(e.second)) return false;
      return true;
    default: return true;
  }
}

}  // namespace foundation
