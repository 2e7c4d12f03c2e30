// PropertyList: property-list values to and from their file forms, through
// libplist.
//
// Writes the XML form; reads the XML form (and the binary form where a caller
// allows it). Reading is done in the C locale, so a comma-decimal process
// locale cannot change "<real>1.5</real>". Nesting deeper than
// kMaximumNestingDepth, a NUL character in a string and a binary file that
// expands to millions of values (shared objects) are errors, never a stack
// overflow, an abort or an exhausted memory. Used by the keyed
// archiver and unarchiver, user defaults and effect descriptions.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace foundation {

// Error codes of property-list and archive failures (domain kFoundationErrorDomain).
extern const char* const kFoundationErrorDomain;  // "NSCocoaErrorDomain"
enum FoundationErrorCode : int64_t {
  kFileNoSuchFileError = 4,
  kFileReadUnknownError = 256,
  kFileReadInvalidFileNameError = 258,
  kFileReadTooLargeError = 263,
  kFileWriteUnknownError = 512,
  kFileWriteInvalidFileNameError = 514,
  kPropertyListReadCorruptError = 3840,
  kPropertyListWriteInvalidError = 3851,
  kCoderReadCorruptError = 4864,
  kCoderValueNotFoundError = 4865,
  kCoderInvalidValueError = 4866,
};

// Owns one libplist node tree (plist_t is void*).
struct PlistDeleter {
  void operator()(void* node) const;
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

class PropertyList {
 public:
  // Readers recurse once per level: about 0.5 KB of stack a level in an
  // optimised build, 1.4 KB under the sanitizers, so 128 levels fit a 256 KB
  // host thread's stack. Documents nest about 7 deep; a description nests
  // one level per node of a chain.
  static constexpr int kMaximumNestingDepth = 128;

  // Parses XML property-list text (or, with allowBinary, the binary form).
  // Null (and *outError) when the bytes are not a well-formed property list.
  static PlistPtr parse(std::string_view bytes, bool allowBinary, Ref<Error>* outError);
  // Serializes a libplist tree to XML text.
  static std::string toXML(const void* node);

  // Value <-> libplist trees. A value that holds an object reference, or
  // nesting beyond the limit, is an error.
  static PlistPtr fromValue(const Value& value, Ref<Error>* outError);
  static std::optional<Value> toValue(const void* node, Ref<Error>* outError);

  // Whole values to and from the XML form.
  static std::optional<std::string> xmlFromValue(const Value& value, Ref<Error>* outError);
  static std::optional<Value> valueFromData(std::string_view bytes, Ref<Error>* outError);

  // True when `value` holds only property-list types (no object references).
  static bool isPropertyList(const Value& value);
};

}  // namespace foundation
