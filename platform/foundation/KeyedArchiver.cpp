/*
 * Flattens a graph of values into a numbered list of property-list nodes in which entries refer to
 * each other by index. The encode methods write into the entry on top of a stack: at first the
 * top-level one, and during encodeWithCoder() the entry of the object being encoded. Impl holds
 * the state they share, mainly the entry list, the map from object address to index and the
 * references still waiting for a target. finishEncoding() must come last, since it settles those
 * references, moves all nodes into the final tree and blocks further encoding.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <plist/plist.h>

#include <charconv>
#include <cmath>

#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

constexpr const char* kArchiveException = "NSInvalidArchiveOperationException";

// "0", "17": a non-negative decimal integer without sign or leading zeros.
bool isDecimalIndex(const std::string& text, uint64_t* out) {
  // At most 18 digits keep the result below 10^18, so the multiplication cannot overflow. "017" is
  // refused because as the number 17 it would lose its zero.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  *out = n;
  return true;
}

[[noreturn]] void failEncoding(const std::string& message) {
  throw CodingException(kArchiveException,
                        Error::create(kFoundationErrorDomain, kCoderInvalidValueError, "archive: " + message));
}

// Keys the archive reserves start with "$"; the platform escapes such keys of
// objects with a second "$".
std::string escapedKey(const std::string& key) { return !key.empty() && key[0] == '$' ? "$" + key : key; }

// to_chars without a precision gives the fewest digits that read back to the same double, whatever
// the locale: 0.1 gives "0.1" and 20.0 gives "20". The longest such text is far shorter than the
// buffer, so the error code needs no test.
std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// `chain` starts with the class itself and runs through its superclasses up to NSObject.
struct CollectionClass {
  const char* name;
  std::vector<std::string> chain;
};

// An explicit `cls` decides first; the value's type matters only when it names no collection
// class. NumberKeyedDictionary differs from MutableDictionary in how keys are written, not in its
// class, so both share one class entry.
CollectionClass collectionClass(ArchiveClass cls, Value::Type type) {
  switch (cls) {
    case ArchiveClass::Array: return {"NSArray", {"NSArray", "NSObject"}};
    case ArchiveClass::MutableArray: return {"NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"}};
    case ArchiveClass::Set: return {"NSSet", {"NSSet", "NSObject"}};
    case ArchiveClass::MutableSet: return {"NSMutableSet", {"NSMutableSet", "NSSet", "NSObject"}};
    case ArchiveClass::Dictionary: return {"NSDictionary", {"NSDictionary", "NSObject"}};
    case ArchiveClass::MutableDictionary:
    case ArchiveClass::NumberKeyedDictionary:
      return {"NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"}};
    case ArchiveClass::MutableString: return {"NSMutableString", {"NSMutableString", "NSString", "NSObject"}};
    case ArchiveClass::MutableData: return {"NSMutableData", {"NSMutableData", "NSData", "NSObject"}};
    default: break;
  }
  if (type == Value::Type::Dictionary) return {"NSDictionary", {"NSDictionary", "NSObject"}};
  if (type == Value::Type::Date) return {"NSDate", {"NSDate", "NSObject"}};
  return {"NSArray", {"NSArray", "NSObject"}};
}

// Null, dates and coding objects match no explicit class and pass only with Automatic.
bool classFitsType(ArchiveClass cls, Value::Type type) {
  switch (cls) {
    case ArchiveClass::Automatic: return true;
    case ArchiveClass::Array:
    case ArchiveClass::MutableArray:
    case ArchiveClass::Set:
    case ArchiveClass::MutableSet: return type == Value::Type::Array;
    case ArchiveClass::Dictionary:
    case ArchiveClass::MutableDictionary:
    case ArchiveClass::NumberKeyedDictionary: return type == Value::Type::Dictionary;
    case ArchiveClass::String:
    case ArchiveClass::MutableString: return type == Value::Type::String;
    case ArchiveClass::Number:
      return type == Value::Type::Boolean || type == Value::Type::Integer || type == Value::Type::Real;
    case ArchiveClass::Data:
    case ArchiveClass::MutableData: return type == Value::Type::Data;
  }
  return false;
}

}  // namespace

struct KeyedArchiver::Impl {
  // The keys of one entry under construction, sorted as the platform writes them.
  struct Entry {
    std::map<std::string, plist_t> keys;
    // Frees nodes that build() has not handed over, as happens when encoding a member throws
    // halfway.
    ~Entry() {
      for (auto& [k, v] : keys) plist_free(v);
    }
    // Takes ownership of `node`. When a key is set twice the last node wins and the earlier one is
    // freed.
    void set(const std::string& key, plist_t node) {
      auto [it, inserted] = keys.emplace(key, node);
      if (!inserted) {
        plist_free(it->second);
        it->second = node;
      }
    }
    // The dictionary takes over the nodes themselves, so `keys` is cleared to keep the destructor
    // from freeing them again. Node addresses do not change, which lets finishEncoding() still
    // alter a reference inside a built entry.
    plist_t build() {
      plist_t dict = plist_new_dict();
      for (auto& [k, v] : keys) plist_dict_set_item(dict, k.c_str(), v);
      keys.clear();
      return dict;
    }
  };

  std::vector<plist_t> entries;  // index = reference; entries[0] is "$null"
  std::unordered_map<const Object*, uint64_t> objectRefs;
  std::vector<Ref<Object>> retained;  // keeps encoded objects alive, so addresses stay unique
  std::map<std::string, uint64_t> classRefs;
  // Reference nodes written as 0 whose object had no entry yet, each with its object. The nodes
  // belong to their entries, not to this list.
  std::vector<std::pair<plist_t, Ref<Object>>> conditionalRefs;
  Entry top;
  // The last element is the entry that receives keys. The bottom one points into this Impl, so an
  // Impl must stay at its address.
  std::vector<Entry*> stack{&top};
  bool finished = false;
  KeyedArchiver* outer;

  // Index 0 is taken at once, so that no real entry can get the number that means none.
  explicit Impl(KeyedArchiver* o) : outer(o) { entries.push_back(plist_new_string("$null")); }
  ~Impl() {
    for (plist_t e : entries) plist_free(e);
  }

  Entry& current() {
    if (finished) failEncoding("encoding after finishEncoding");
    return *stack.back();
  }

  // Claims an index before the content is known, so that a container is numbered ahead of its
  // members and can be referred to while they are encoded. The slot stays null until the finished
  // entry is stored.
  uint64_t reserve() {
    entries.push_back(nullptr);
    return entries.size() - 1;
  }

  // One class entry is shared by all entries of that class. The lookup goes by name alone, so the
  // chain of the first call is the one written.
  uint64_t classRef(const std::string& name, const std::vector<std::string>& chain) {
    auto it = classRefs.find(name);
    if (it != classRefs.end()) return it->second;
    plist_t classes = plist_new_array();
    for (const auto& c : chain) plist_array_append_item(classes, plist_new_string(c.c_str()));
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$classes", classes);
    plist_dict_set_item(dict, "$classname", plist_new_string(name.c_str()));
    entries.push_back(dict);
    classRefs[name] = entries.size() - 1;
    return entries.size() - 1;
  }

  // Plain values are not shared: two equal strings get two entries.
  uint64_t plainEntry(plist_t node) {
    entries.push_back(node);
    return entries.size() - 1;
  }

  uint64_t encodeValue(const Value& value, ArchiveClass cls);
  uint64_t encodeCodingObject(const Ref<Object>& object);
  uint64_t encodeCollection(const Value& value, ArchiveClass cls);
};

// Returns the index of the entry that stands for the value, or 0 for null. Plain values become a
// bare node; what leaves the switch by a break needs a class and goes to encodeCollection().
uint64_t KeyedArchiver::Impl::encodeValue(const Value& value, ArchiveClass cls) {
  if (!classFitsType(cls, value.type())) failEncoding("archived class does not fit the value: " + value.description());
  switch (value.type()) {
    case Value::Type::Null: return 0;
    case Value::Type::Boolean: return plainEntry(plist_new_bool(value.boolValue()));
    case Value::Type::Integer: return plainEntry(plist_new_uint(static_cast<uint64_t>(value.integerValue())));
    case Value::Type::Real: return plainEntry(plist_new_real(value.doubleValue()));
    case Value::Type::String:
      if (cls != ArchiveClass::MutableString) return plainEntry(plist_new_string(value.string().c_str()));
      break;
    case Value::Type::Data:
      if (cls != ArchiveClass::MutableData) {
        const Data& d = value.data();
        return plainEntry(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
      }
      break;
    case Value::Type::Object: return value.object() ? encodeCodingObject(value.object()) : 0;
    default: break;
  }
  return encodeCollection(value, cls);
}

// For a root array ["a", "b"], the array reserves index 1, the strings take 2 and 3, and the
// NSArray class takes 4. Entry 1 then holds NS.objects = [2, 3] and $class = 4, and 1 is returned.
uint64_t KeyedArchiver::Impl::encodeCollection(const Value& value, ArchiveClass cls) {
  CollectionClass cc = collectionClass(cls, value.type());
  uint64_t ref = reserve();
  Entry entry;
  switch (value.type()) {
    case Value::Type::String: entry.set("NS.string", plist_new_string(value.string().c_str())); break;
    case Value::Type::Data: {
      const Data& d = value.data();
      entry.set("NS.data", plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
      break;
    }
    case Value::Type::Date: entry.set("NS.time", plist_new_real(value.date().secondsSinceReferenceDate)); break;
    case Value::Type::Array: {
      std::vector<uint64_t> refs;
      // All members are encoded before the list node is made, because encodeValue() may throw and
      // a bare node would then have no owner.
      for (const Value& item : value.array()) refs.push_back(encodeValue(item, ArchiveClass::Automatic));
      plist_t objects = plist_new_array();
      for (uint64_t r : refs) plist_array_append_item(objects, plist_new_uid(r));
      entry.set("NS.objects", objects);
      break;
    }
    case Value::Type::Dictionary: {
      std::vector<uint64_t> keyRefs, objectRefsOfDict;
      // Keys get their entries before any value does, and the two lists pair up by position. With
      // number keys "17" is written as the integer 17, while "017" or "x" stays text.
      for (const auto& [k, v] : value.dictionary()) {
        uint64_t number = 0;
        if (cls == ArchiveClass::NumberKeyedDictionary && isDecimalIndex(k, &number))
          keyRefs.push_back(plainEntry(plist_new_uint(number)));
        else
          keyRefs.push_back(plainEntry(plist_new_string(k.c_str())));
      }
      for (const auto& [k, v] : value.dictionary()) objectRefsOfDict.push_back(encodeValue(v, ArchiveClass::Automatic));
      plist_t keys = plist_new_array();
      plist_t objects = plist_new_array();
      for (uint64_t r : keyRefs) plist_array_append_item(keys, plist_new_uid(r));
      for (uint64_t r : objectRefsOfDict) plist_array_append_item(objects, plist_new_uid(r));
      entry.set("NS.keys", keys);
      entry.set("NS.objects", objects);
      break;
    }
    default: failEncoding("value has no archived form");
  }
  entry.set("$class", plist_new_uid(classRef(cc.name, cc.chain)));
  // The slot is addressed by index because encoding the members may have grown `entries` and moved
  // its storage.
  entries[ref] = entry.build();
  return ref;
}

// Gives each object one entry however often it is met; later encounters return the known index
// without calling encodeWithCoder() again.
uint64_t KeyedArchiver::Impl::encodeCodingObject(const Ref<Object>& object) {
  auto found = objectRefs.find(object.get());
  if (found != objectRefs.end()) return found->second;
  const auto* coding = dynamic_cast<const Coding*>(object.get());
  if (!coding) failEncoding("object does not implement coding: " + describe(object.get()));
  uint64_t ref = reserve();
  // Registered before the object encodes itself, so that a cycle ends: if A holds B and B holds A,
  // the inner call finds A's index and returns it.
  objectRefs[object.get()] = ref;
  retained.push_back(object);

  Entry entry;
  // From here until finishEntry(), keys that encodeWithCoder() sets through the archiver land in
  // this entry instead of the one around it.
  stack.push_back(&entry);
  // The entry is finished even when encodeWithCoder() raises, so that
  // references to the object already written stay valid.
  auto finishEntry = [&] {
    stack.pop_back();
    std::vector<std::string> chain{coding->archiveClassName()};
    for (const auto& s : coding->archiveSuperclassNames()) chain.push_back(s);
    chain.push_back("NSObject");
    entry.set("$class", plist_new_uid(classRef(chain.front(), chain)));
    entries[ref] = entry.build();
  };
  try {
    coding->encodeWithCoder(*outer);
  } catch (...) {
    // Besides completing the entry, this takes it off the stack. The stack would otherwise keep a
    // pointer to a local that is gone, even if a caller handles the exception and goes on
    // encoding.
    finishEntry();
    throw;
  }
  finishEntry();
  return ref;
}

KeyedArchiver::KeyedArchiver() : impl_(std::make_unique<Impl>(this)) {}
KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeObject(const Value& value, const std::string& key, ArchiveClass cls) {
  // Called for its check alone: after finishEncoding() it throws before encodeValue() can add
  // entries. The second call below finds the same entry again, since nested objects have left the
  // stack by then.
  impl_->current();
  uint64_t ref = impl_->encodeValue(value, cls);
  impl_->current().set(escapedKey(key), plist_new_uid(ref));
}

// Never creates an entry for the object. If the object has one already, its index is written at
// once; otherwise the node keeps 0 and waits in conditionalRefs. Holding a Ref there keeps the
// address from being reused by another object before finishEncoding() looks it up.
void KeyedArchiver::encodeConditionalObject(const Object* object, const std::string& key) {
  auto& entry = impl_->current();
  plist_t node = plist_new_uid(0);
  if (object) {
    auto found = impl_->objectRefs.find(object);
    if (found != impl_->objectRefs.end()) {
      plist_set_uid_val(node, found->second);
    } else {
      impl_->conditionalRefs.emplace_back(node, Ref<Object>(const_cast<Object*>(object)));
    }
  }
  entry.set(escapedKey(key), node);
}

void KeyedArchiver::encodeInt32(int32_t value, const std::string& key) { encodeInt64(value, key); }

void KeyedArchiver::encodeInt64(int64_t value, const std::string& key) {
  impl_->current().set(escapedKey(key), plist_new_uint(static_cast<uint64_t>(value)));
}

void KeyedArchiver::encodeBool(bool value, const std::string& key) {
  impl_->current().set(escapedKey(key), plist_new_bool(value ? 1 : 0));
}

// Widening to double is exact, so 0.1f is stored as 0.10000000149011612 and not as 0.1.
void KeyedArchiver::encodeFloat(float value, const std::string& key) { encodeDouble(value, key); }

void KeyedArchiver::encodeDouble(double value, const std::string& key) {
  impl_->current().set(escapedKey(key), plist_new_real(value));
}

void KeyedArchiver::encodePoint(Point value, const std::string& key) {
  impl_->current().set(escapedKey(key), plist_new_string(stringFromPoint(value).c_str()));
}

// The bytes sit directly under the key. The same data passed to encodeObject() would get an entry
// of its own and a reference here, as encodeString() does for texts.
void KeyedArchiver::encodeData(const Data& value, const std::string& key) {
  impl_->current().set(escapedKey(key), plist_new_data(reinterpret_cast<const char*>(value.data()), value.size()));
}

void KeyedArchiver::encodeString(const std::string& value, const std::string& key) { encodeObject(Value(value), key); }

std::string KeyedArchiver::stringFromPoint(Point p) { return "{" + shortest(p.x) + ", " + shortest(p.y) + "}"; }

std::string KeyedArchiver::finishEncoding() {
  Impl& im = *impl_;
  if (im.finished) failEncoding("finishEncoding called twice");
  im.finished = true;
  // A conditional object that nothing encoded unconditionally stays the none reference.
  for (auto& [node, object] : im.conditionalRefs) {
    // By now every unconditional object has its index, so the order in which the two kinds were
    // encoded does not matter. This must run before the nodes move into the final tree below,
    // while the archiver still holds them.
    auto found = im.objectRefs.find(object.get());
    if (found != im.objectRefs.end()) plist_set_uid_val(node, found->second);
  }
  plist_t objects = plist_new_array();
  for (plist_t& e : im.entries) {
    // A slot can still be null if encoding its collection threw and the caller carried on; it is
    // filled with "$null" so that later indexes keep their places. The node now belongs to the
    // array, and clearing `e` prevents a second free in ~Impl().
    plist_array_append_item(objects, e ? e : plist_new_string("$null"));
    e = nullptr;
  }
  PlistPtr root(plist_new_dict());
  plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
  plist_dict_set_item(root.get(), "$objects", objects);
  plist_dict_set_item(root.get(), "$top", im.top.build());
  plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
  return PropertyList::toXML(root.get());
}

// Only CodingException becomes an Error; anything else thrown by an encodeWithCoder() reaches the
// caller.
std::optional<std::string> KeyedArchiver::archivedDataWithRootObject(const Value& root, Ref<Error>* outError) {
  try {
    KeyedArchiver archiver;
    archiver.encodeObject(root, "root");
    return archiver.finishEncoding();
  } catch (const CodingException& e) {
    setError(outError, e.error());
    return std::nullopt;
  }
}

}  // namespace foundation
