/*
 * Reads a parsed keyed archive by following numbered references into its "$objects" array, giving
 * values, containers and factory-made objects. Apart from the top-level call, the keyed decode
 * calls look their key up in the innermost frame; decodeReference checks the reference,
 * decodeEntry picks the form by node type, and decodeCodingObject pushes a frame and runs
 * initWithCoder(), which calls back into the keyed calls. Impl holds the state these nested calls
 * share: frames, depth, value count and the objects already made. A failure travels up as a
 * CodingException until decodeTopLevelObjectForKey turns it into an Error.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include <plist/plist.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

constexpr const char* kUnarchiveException = "NSInvalidUnarchiveOperationException";

// Builds the exception without throwing it, so that create() can take just the Error out of it.
CodingException decodingFailure(const std::string& message) {
  return CodingException(kUnarchiveException,
                         Error::create(kFoundationErrorDomain, kCoderReadCorruptError, "unarchive: " + message));
}

// Keeps caller keys apart from the archive's own "$" entries: "$class" is looked up as "$$class",
// while "name" stays as it is.
std::string escapedKey(const std::string& key) { return !key.empty() && key[0] == '$' ? "$" + key : key; }

// Read through the pointer and length: plist_get_string_val asserts (aborts
// the process) on a string with an embedded NUL, which "&#0;" in the XML makes.
std::string stringOf(plist_t node) {
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(node, &length);
  return s ? std::string(s, length) : std::string();
}

// A reference is a UID node or, as libplist reads XML, {"CF$UID": n}.
bool referenceOf(plist_t node, uint64_t& out) {
  if (!node) return false;
  if (plist_get_node_type(node) == PLIST_UID) {
    plist_get_uid_val(node, &out);
    return true;
  }
  // The size check keeps a dictionary with further entries from passing as a reference.
  if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
    plist_t n = plist_dict_get_item(node, "CF$UID");
    if (n && plist_get_node_type(n) == PLIST_UINT) {
      plist_get_uint_val(n, &out);
      return true;
    }
  }
  return false;
}

// Sets and ordered sets share the array path: members keep their archived order and duplicates are
// not removed.
bool isArrayClass(const std::string& n) {
  return n == "NSArray" || n == "NSMutableArray" || n == "NSSet" || n == "NSMutableSet" || n == "NSOrderedSet" ||
         n == "NSMutableOrderedSet";
}

// How a "$class" entry is read: a built-in class or a factory.
struct ResolvedClass {
  std::string name;
  // Empty for a built-in class, which decodeBuiltin reads; decodeEntry chooses between the two
  // paths by this field.
  std::optional<ArchiveClassRegistry::Factory> factory;
  std::string archivedName;  // as the archive spells it, before aliases
};

}  // namespace

struct KeyedUnarchiver::Impl {
  KeyedUnarchiver* outer = nullptr;
  // Owns the node tree; top, objects and the nodes in frames point into it and are valid only
  // while it lives.
  PlistPtr root;
  plist_t top = nullptr;
  plist_t objects = nullptr;
  // Valid references run from 1 to objectCount - 1; reference 0 stands for null.
  uint64_t objectCount = 0;
  KeyedUnarchiverDelegate* delegate = nullptr;
  std::map<std::string, ArchiveClassRegistry::Factory> localClasses;
  int maximumDepth = kDefaultMaximumDepth;
  size_t maximumValueCount = kDefaultMaximumValueCount;

  std::vector<plist_t> frames;  // keys being read: top, then each object in initWithCoder()
  std::vector<std::string> archivedNames;  // the archived class name of each object being decoded
  int depth = 0;
  // Not reset between top-level calls, so all decoding by one unarchiver draws on the same budget.
  size_t valueCount = 0;
  bool numberKeysAllowed = false;  // inside decodeNumberKeyedDictionaryForKey
  // Holds only factory-made objects. Containers are not remembered, so a shared array is expanded
  // again at each reference to it, which is why values are counted.
  std::unordered_map<uint64_t, Ref<Object>> decodedObjects;
  std::unordered_set<uint64_t> containersInProgress;
  // Keyed by the reference of the class entry; once resolved, a class stays so even if
  // registerClass is called later.
  std::unordered_map<uint64_t, ResolvedClass> classes;

  // Relies on frames never being empty: create() pushes the top level, and each object pops only
  // what it pushed.
  plist_t lookup(const std::string& key) const {
    plist_t frame = frames.back();
    return plist_dict_get_item(frame, escapedKey(key).c_str());
  }

  // Bounds expansion that depth alone does not. In a chain of 21 arrays, each holding the next one
  // twice, the last is read 2^20 times and the total comes to 2^21 - 1 = 2097151, past the default
  // limit of 1048576.
  void count(size_t n) {
    valueCount += n;
    if (valueCount > maximumValueCount) throw decodingFailure("archive expands to too many values");
  }

  Value decodeReference(uint64_t ref);
  Value decodeEntry(uint64_t ref, plist_t entry);
  Value decodeScalar(plist_t entry);
  const ResolvedClass& resolveClass(plist_t classRefNode);
  Value decodeBuiltin(uint64_t ref, const std::string& className, plist_t entry);
  Value decodeCodingObject(uint64_t ref, const ResolvedClass& cls, plist_t entry);
  Value decodeAt(plist_t node, const char* what);
  Value decodeArray(plist_t members);
  Value decodeDictionary(plist_t keys, plist_t members);
};

Value KeyedUnarchiver::Impl::decodeReference(uint64_t ref) {
  if (ref == 0) return Value();
  if (ref >= objectCount) throw decodingFailure(format("reference %llu is out of range", (unsigned long long)ref));
  // Looked up before the cycle and depth checks, so a child's reference back to its parent object
  // is answered even at the depth limit. It still counts as a value, because one array can name
  // the same object many times.
  if (auto it = decodedObjects.find(ref); it != decodedObjects.end()) {
    count(1);
    return Value(it->second);
  }
  // An array whose members lead back to itself would recurse without end, as there is no finished
  // container to answer with.
  if (containersInProgress.count(ref))
    throw decodingFailure(format("cycle of containers through reference %llu", (unsigned long long)ref));
  // With the default of 64, the 64th nested reference is still followed and the 65th fails.
  if (depth >= maximumDepth) throw decodingFailure("archive nests too deeply");
  ++depth;
  // Lowers the depth on a throw as well, so a failed decode leaves the count right for the next
  // one.
  struct DepthGuard {
    int& d;
    ~DepthGuard() { --d; }
  } guard{depth};
  return decodeEntry(ref, plist_array_get_item(objects, static_cast<uint32_t>(ref)));
}

Value KeyedUnarchiver::Impl::decodeScalar(plist_t entry) {
  Ref<Error> error;
  std::optional<Value> v = PropertyList::toValue(entry, &error);
  // Relies on toValue setting the error whenever it answers no value.
  if (!v) throw decodingFailure(error->localizedDescription());
  return *v;
}

Value KeyedUnarchiver::Impl::decodeEntry(uint64_t ref, plist_t entry) {
  switch (plist_get_node_type(entry)) {
    case PLIST_STRING: {
      count(1);
      std::string s = stringOf(entry);
      // Some writers put "$null" where a conditional object was left out.
      return s == "$null" ? Value() : Value(std::move(s));
    }
    case PLIST_BOOLEAN:
    case PLIST_UINT:
    case PLIST_REAL:
    case PLIST_DATA:
    case PLIST_DATE: count(1); return decodeScalar(entry);
    case PLIST_DICT: {
      plist_t classNode = plist_dict_get_item(entry, "$class");
      // A dictionary without "$class" ends at the throw below, as do bare arrays and UID nodes:
      // containers are read only through their class.
      if (!classNode) break;
      const ResolvedClass& cls = resolveClass(classNode);
      if (cls.factory) return decodeCodingObject(ref, cls, entry);
      return decodeBuiltin(ref, cls.name, entry);
    }
    default: break;
  }
  throw decodingFailure(format("entry %llu is not an archived value", (unsigned long long)ref));
}

const ResolvedClass& KeyedUnarchiver::Impl::resolveClass(plist_t classRefNode) {
  uint64_t ref = 0;
  if (!referenceOf(classRefNode, ref) || ref == 0 || ref >= objectCount)
    throw decodingFailure("bad class reference");
  if (auto it = classes.find(ref); it != classes.end()) return it->second;
  plist_t entry = plist_array_get_item(objects, static_cast<uint32_t>(ref));
  // The reference may point at an entry of another type, so the type is checked before the name is
  // looked up.
  plist_t nameNode = plist_get_node_type(entry) == PLIST_DICT ? plist_dict_get_item(entry, "$classname") : nullptr;
  if (!nameNode || plist_get_node_type(nameNode) != PLIST_STRING) throw decodingFailure("bad class entry");
  std::string archivedName = stringOf(nameNode);
  std::vector<std::string> chain;
  // The list is gathered only for the delegate; entries that are not strings are skipped, and a
  // missing list gives an empty one.
  if (plist_t list = plist_dict_get_item(entry, "$classes"); list && plist_get_node_type(list) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(list); ++i) {
      plist_t item = plist_array_get_item(list, i);
      if (plist_get_node_type(item) == PLIST_STRING) chain.push_back(stringOf(item));
    }
  }

  // Aliases are followed first, then this unarchiver's classes, the shared registry and the
  // built-ins are tried in that order. A factory registered as "NSArray" therefore takes the place
  // of the built-in reading.
  auto find = [&](const std::string& name) -> std::optional<ResolvedClass> {
    std::string resolved = ArchiveClassRegistry::shared().resolve(name);
    if (auto it = localClasses.find(resolved); it != localClasses.end())
      return ResolvedClass{resolved, it->second, archivedName};
    if (auto f = ArchiveClassRegistry::shared().factory(resolved)) return ResolvedClass{resolved, std::move(f), archivedName};
    if (ArchiveClassRegistry::isBuiltinClass(resolved)) return ResolvedClass{resolved, std::nullopt, archivedName};
    return std::nullopt;
  };
  std::optional<ResolvedClass> found = find(archivedName);
  // The delegate is asked once. Its substitute goes through the same search, and if that finds
  // nothing decoding fails; archivedName keeps the archive's spelling either way.
  if (!found && delegate) {
    if (auto substitute = delegate->unarchiverCannotDecodeObjectOfClassNameOriginalClasses(*outer, archivedName, chain))
      found = find(*substitute);
  }
  if (!found) throw decodingFailure("cannot decode object of class (" + archivedName + ")");
  // Callers hold this reference while nested decoding adds more classes; that works because an
  // unordered_map does not move its elements when it grows.
  return classes.emplace(ref, std::move(*found)).first->second;
}

// Here `what` only names the place in the error message, such as "dictionary key is not a
// reference".
Value KeyedUnarchiver::Impl::decodeAt(plist_t node, const char* what) {
  uint64_t ref = 0;
  if (!referenceOf(node, ref)) throw decodingFailure(std::string(what) + " is not a reference");
  return decodeReference(ref);
}

Value KeyedUnarchiver::Impl::decodeArray(plist_t members) {
  // A missing "NS.objects" field reads as an empty array.
  uint32_t n = members ? plist_array_get_size(members) : 0;
  Array items;
  items.reserve(n);
  for (uint32_t i = 0; i < n; ++i) items.push_back(decodeAt(plist_array_get_item(members, i), "collection member"));
  return Value(std::move(items));
}

Value KeyedUnarchiver::Impl::decodeDictionary(plist_t keys, plist_t members) {
  uint32_t n = members ? plist_array_get_size(members) : 0;
  // Keys and objects are paired by index, so the counts must agree before the loop reads both.
  // Both fields missing gives 0 and 0, an empty dictionary.
  if ((keys ? plist_array_get_size(keys) : 0) != n) throw decodingFailure("dictionary keys and objects differ in count");
  Dictionary dict;
  for (uint32_t i = 0; i < n; ++i) {
    Value key = decodeAt(plist_array_get_item(keys, i), "dictionary key");
    // An integer key 7 becomes the text "7"; a real key is not converted and fails the string
    // check below.
    if (numberKeysAllowed && key.isInteger()) key = Value(std::to_string(key.integerValue()));
    if (!key.isString()) throw decodingFailure("dictionary key is not a string");
    dict.set(key.string(), decodeAt(plist_array_get_item(members, i), "dictionary object"));
  }
  return Value(std::move(dict));
}

Value KeyedUnarchiver::Impl::decodeBuiltin(uint64_t ref, const std::string& className, plist_t entry) {
  // A missing field answers null, which the callers read as an empty or zero value; a field of the
  // wrong type fails.
  auto field = [&](const char* key, plist_type type) -> plist_t {
    plist_t n = plist_dict_get_item(entry, key);
    if (n && plist_get_node_type(n) != type) throw decodingFailure(className + " field " + key + " has the wrong type");
    return n;
  };
  if (className == "NSNull") return Value();
  if (className == "NSString" || className == "NSMutableString") {
    plist_t s = field("NS.string", PLIST_STRING);
    count(1);
    return Value(s ? stringOf(s) : std::string());
  }
  if (className == "NSData" || className == "NSMutableData") {
    plist_t d = field("NS.data", PLIST_DATA);
    count(1);
    return d ? decodeScalar(d) : Value(Data());
  }
  if (className == "NSDate") {
    plist_t t = field("NS.time", PLIST_REAL);
    double seconds = 0;
    if (t) plist_get_real_val(t, &seconds);
    count(1);
    return Value(Date{seconds});
  }
  bool isArray = isArrayClass(className);
  if (!isArray && className != "NSDictionary" && className != "NSMutableDictionary")
    throw decodingFailure("class " + className + " has no keyed form");

  // Marked before the members are read and unmarked when the guard ends, on a throw too. The same
  // array may thus appear twice side by side, but not inside itself.
  containersInProgress.insert(ref);
  struct ProgressGuard {
    std::unordered_set<uint64_t>& set;
    uint64_t ref;
    ~ProgressGuard() { set.erase(ref); }
  } guard{containersInProgress, ref};
  count(1);
  plist_t members = field("NS.objects", PLIST_ARRAY);
  return isArray ? decodeArray(members) : decodeDictionary(field("NS.keys", PLIST_ARRAY), members);
}

Value KeyedUnarchiver::Impl::decodeCodingObject(uint64_t ref, const ResolvedClass& cls, plist_t entry) {
  count(1);
  Ref<Object> object = (*cls.factory)();
  // A null object from the factory fails here as well, since dynamic_cast of null gives null.
  auto* coding = dynamic_cast<Coding*>(object.get());
  if (!coding) throw decodingFailure("class " + cls.name + " makes no object that reads archives");
  // Recorded before its keys are read, so that references back to it answer it.
  decodedObjects.emplace(ref, object);
  // From here until the guard pops it, the keyed decode calls read this entry's keys, which is
  // what lets initWithCoder() ask the unarchiver for its own values.
  frames.push_back(entry);
  archivedNames.push_back(cls.archivedName);
  struct FrameGuard {
    std::vector<plist_t>& frames;
    std::vector<std::string>& names;
    ~FrameGuard() {
      frames.pop_back();
      names.pop_back();
    }
  } guard{frames, archivedNames};
  coding->initWithCoder(*outer);
  return Value(object);
}

// --- KeyedUnarchiver

KeyedUnarchiver::KeyedUnarchiver() : impl_(std::make_unique<Impl>()) { impl_->outer = this; }

std::string KeyedUnarchiver::archivedClassNameOfCurrentObject() const {
  return impl_->archivedNames.empty() ? std::string() : impl_->archivedNames.back();
}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
KeyedUnarchiver::~KeyedUnarchiver() = default;

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::create(std::string_view bytes, Ref<Error>* outError) {
  PlistPtr root = PropertyList::parse(bytes, false, outError);
  if (!root) return nullptr;
  plist_t r = root.get();
  plist_t top = plist_get_node_type(r) == PLIST_DICT ? plist_dict_get_item(r, "$top") : nullptr;
  plist_t objects = plist_get_node_type(r) == PLIST_DICT ? plist_dict_get_item(r, "$objects") : nullptr;
  // An empty "$objects" is refused too. These checks let the rest of the code treat top as a
  // dictionary and objects as an array.
  if (!top || plist_get_node_type(top) != PLIST_DICT || !objects || plist_get_node_type(objects) != PLIST_ARRAY ||
      plist_array_get_size(objects) == 0) {
    setError(outError, decodingFailure("data is not a keyed archive").error());
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<KeyedUnarchiver> u(new KeyedUnarchiver());
  u->impl_->root = std::move(root);
  u->impl_->top = top;
  u->impl_->objects = objects;
  u->impl_->objectCount = plist_array_get_size(objects);
  u->impl_->frames.push_back(top);
  return u;
}

std::optional<Value> KeyedUnarchiver::unarchiveObjectWithData(std::string_view bytes, Ref<Error>* outError,
                                                              KeyedUnarchiverDelegate* delegate) {
  auto unarchiver = create(bytes, outError);
  if (!unarchiver) return std::nullopt;
  unarchiver->setDelegate(delegate);
  // An archive without a "root" key gives a null Value, not std::nullopt.
  auto value = unarchiver->decodeTopLevelObjectForKey("root", outError);
  unarchiver->finishDecoding();
  return value;
}

void KeyedUnarchiver::setDelegate(KeyedUnarchiverDelegate* delegate) { impl_->delegate = delegate; }
KeyedUnarchiverDelegate* KeyedUnarchiver::delegate() const { return impl_->delegate; }
// Store the class under the name that aliases lead to: lookup resolves the archived name first and
// searches with the result.
void KeyedUnarchiver::registerClass(const std::string& className, ArchiveClassRegistry::Factory factory) {
  impl_->localClasses[className] = std::move(factory);
}
// A limit of 0 or less refuses any reference that is neither null nor an object already made.
void KeyedUnarchiver::setMaximumDepth(int depth) { impl_->maximumDepth = depth; }
int KeyedUnarchiver::maximumDepth() const { return impl_->maximumDepth; }
void KeyedUnarchiver::setMaximumValueCount(size_t count) { impl_->maximumValueCount = count; }
size_t KeyedUnarchiver::maximumValueCount() const { return impl_->maximumValueCount; }

std::optional<Value> KeyedUnarchiver::decodeTopLevelObjectForKey(const std::string& key, Ref<Error>* outError) {
  Impl& im = *impl_;
  plist_t node = plist_dict_get_item(im.top, escapedKey(key).c_str());
  // A missing key counts as success, so outError is left alone.
  if (!node) return Value();
  // The call may come from inside an initWithCoder(), so the frames are set aside and put back on
  // success and on a decoding failure. Meanwhile a delegate that asks for keys sees the top level.
  std::vector<plist_t> savedFrames = im.frames;
  im.frames.assign(1, im.top);
  try {
    Value v = im.decodeAt(node, "top-level value");
    im.frames = savedFrames;
    return v;
  } catch (const CodingException& e) {
    im.frames = savedFrames;
    setError(outError, e.error());
    return std::nullopt;
  }
}

// True also for a key that refers to null, which decodeObjectForKey alone cannot tell from a
// missing key.
bool KeyedUnarchiver::containsValueForKey(const std::string& key) const { return impl_->lookup(key) != nullptr; }

// Accepts references only; a number or string stored inline under the key fails here, and the
// typed calls below handle those forms themselves.
Value KeyedUnarchiver::decodeObjectForKey(const std::string& key) {
  plist_t node = impl_->lookup(key);
  if (!node) return Value();
  return impl_->decodeAt(node, "value for key");
}

Value KeyedUnarchiver::decodeNumberKeyedDictionaryForKey(const std::string& key) {
  plist_t node = impl_->lookup(key);
  if (!node) return Value();
  // Restoring the earlier value, not false, keeps the setting for an outer call when an object
  // read within it makes this call too.
  const bool saved = impl_->numberKeysAllowed;
  impl_->numberKeysAllowed = true;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{impl_->numberKeysAllowed, saved};
  Value v = impl_->decodeAt(node, "value for key");
  if (!v.isNull() && !v.isDictionary()) failWrongType(key, "a dictionary");
  return v;
}

// Must not return: callers go on to use the value as if the check had passed, as decodePointForKey
// does with *p.
void KeyedUnarchiver::failWrongType(const std::string& key, const char* expected) {
  throw decodingFailure("value for key (" + key + ") is not " + expected);
}

Value KeyedUnarchiver::decodeNumberValueForKey(const std::string& key) {
  plist_t node = impl_->lookup(key);
  if (!node) return Value();
  Value v;
  uint64_t ref = 0;
  // Takes a reference or an inline number. Any other inline type leaves v null, so it fails the
  // check below, as does a reference to null.
  if (referenceOf(node, ref)) {
    v = impl_->decodeReference(ref);
  } else if (plist_get_node_type(node) == PLIST_UINT || plist_get_node_type(node) == PLIST_REAL ||
             plist_get_node_type(node) == PLIST_BOOLEAN) {
    v = impl_->decodeScalar(node);
  }
  if (!v.isNumber()) failWrongType(key, "a number");
  return v;
}

int64_t KeyedUnarchiver::decodeInt64ForKey(const std::string& key) {
  Value v = decodeNumberValueForKey(key);
  if (v.isReal()) {
    double d = v.doubleValue();
    // The bounds are -2^63 and 2^63, because converting a double outside the int64_t range is
    // undefined. Written as a negated test so that NaN, for which both comparisons are false,
    // fails too.
    if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) failWrongType(key, "an integer in range");
  }
  return v.integerValue();
}

int32_t KeyedUnarchiver::decodeInt32ForKey(const std::string& key) {
  int64_t v = decodeInt64ForKey(key);
  // 2147483647 passes and 2147483648 fails, where a bare cast would change the value.
  if (v < INT32_MIN || v > INT32_MAX)
    throw decodingFailure(format("value (%lld) for key (%s) too large to fit in 32-bit integer", (long long)v,
                                 key.c_str()));
  return static_cast<int32_t>(v);
}

double KeyedUnarchiver::decodeDoubleForKey(const std::string& key) { return decodeNumberValueForKey(key).doubleValue(); }

float KeyedUnarchiver::decodeFloatForKey(const std::string& key) { return static_cast<float>(decodeDoubleForKey(key)); }

bool KeyedUnarchiver::decodeBoolForKey(const std::string& key) {
  if (!impl_->lookup(key)) return false;
  // Goes through double, so a fraction such as 0.5 reads as true where an integer conversion could
  // lose it.
  return decodeDoubleForKey(key) != 0.0;
}

Point KeyedUnarchiver::decodePointForKey(const std::string& key) {
  plist_t node = impl_->lookup(key);
  if (!node) return {};
  // The text may be stored inline or behind a reference; both then go through the same parser.
  Value v = plist_get_node_type(node) == PLIST_STRING ? Value(stringOf(node)) : decodeObjectForKey(key);
  if (!v.isString()) failWrongType(key, "a point");
  std::optional<Point> p = pointFromString(v.string());
  if (!p) failWrongType(key, "a point");
  return *p;
}

Data KeyedUnarchiver::decodeDataForKey(const std::string& key) {
  plist_t node = impl_->lookup(key);
  if (!node) return {};
  Value v = plist_get_node_type(node) == PLIST_DATA ? impl_->decodeScalar(node) : decodeObjectForKey(key);
  // A reference to null reads as empty data, the same as a missing key.
  if (v.isNull()) return {};
  if (!v.isData()) failWrongType(key, "data");
  return v.data();
}

std::string KeyedUnarchiver::decodeStringForKey(const std::string& key) {
  plist_t node = impl_->lookup(key);
  if (!node) return {};
  Value v = plist_get_node_type(node) == PLIST_STRING ? Value(stringOf(node)) : decodeObjectForKey(key);
  if (v.isNull()) return {};
  if (!v.isString()) failWrongType(key, "a string");
  return v.string();
}

// Archived sets arrive here as arrays too, so they pass the type check.
Array KeyedUnarchiver::decodeArrayForKey(const std::string& key) {
  Value v = decodeObjectForKey(key);
  if (v.isNull()) return {};
  if (!v.isArray()) failWrongType(key, "an array");
  return v.array();
}

Dictionary KeyedUnarchiver::decodeDictionaryForKey(const std::string& key) {
  Value v = decodeObjectForKey(key);
  if (v.isNull()) return {};
  if (!v.isDictionary()) failWrongType(key, "a dictionary");
  return v.dictionary();
}

void KeyedUnarchiver::failWithError(const std::string& message) { throw decodingFailure(message); }

void KeyedUnarchiver::finishDecoding() {}

// Moves one index through the text, each helper skipping space before it reads. "{1.5, -2}" takes
// the brace, 1.5, the comma, -2 and the closing brace, giving (1.5, -2).
std::optional<Point> KeyedUnarchiver::pointFromString(std::string_view text) {
  // Accepts "{x, y}" and "{x = x; y = y}"; spaces anywhere between the parts.
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  auto expect = [&](char c) {
    skipSpace();
    if (i < text.size() && text[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  // The label is optional: for "x = 3" the letter and "=" are consumed. A letter without "=" is
  // put back, and the number parse then fails on it.
  auto number = [&](const char* label, double& out) {
    skipSpace();
    size_t save = i;
    if (i < text.size() && text[i] == label[0]) {
      ++i;
      if (!expect('=')) i = save;
    }
    skipSpace();
    const char* begin = text.data() + i;
    // std::from_chars does not accept a leading plus sign, so it is stepped over here.
    if (i < text.size() && text[i] == '+') ++begin, ++i;
    auto r = std::from_chars(begin, text.data() + text.size(), out);
    if (r.ec != std::errc()) return false;
    i = static_cast<size_t>(r.ptr - text.data());
    return true;
  };
  Point p;
  if (!expect('{') || !number("x", p.x)) return std::nullopt;
  if (!expect(',') && !expect(';')) return std::nullopt;
  if (!number("y", p.y)) return std::nullopt;
  // Optional, so "{x = 1; y = 2;}" parses as well; the result is ignored on purpose.
  expect(';');
  if (!expect('}')) return std::nullopt;
  skipSpace();
  // Text left after the closing brace, as in "{1, 2} 3", makes the whole parse fail.
  if (i != text.size()) return std::nullopt;
  return p;
}

}  // namespace foundation
