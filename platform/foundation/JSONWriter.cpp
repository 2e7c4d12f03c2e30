/*
 * Converts a Value tree into a JSON tree of the library and prints that tree in one go. toJson()
 * recurses through arrays and dictionaries and throws WriteFailure at the first value it cannot
 * express, so no partial text is ever returned. stringWithObject() catches that exception and
 * reports it as an Error.
 */
#include "platform/foundation/JSONWriter.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/foundation/JSONReader.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

namespace foundation {

namespace {

using Json = nlohmann::ordered_json;

struct WriteFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Counts depth as the reader does, with the outermost value at 0 and members one deeper, so
// nesting accepted here is also accepted when the text is read again.
Json toJson(const Value& v, int depth) {
  if (depth > JSONReader::kMaximumDepth) throw WriteFailure("JSON: value nests too deeply");  // what reads back
  switch (v.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Boolean: return v.boolValue();
    case Value::Type::Integer: return v.integerValue();
    case Value::Type::Real:
      // The library would print NaN and infinities as null without complaint, so they are stopped
      // here.
      if (!std::isfinite(v.doubleValue())) throw WriteFailure("JSON: invalid number value " + v.description());
      return v.doubleValue();
    case Value::Type::String:
      // dump() raises the library's own exception on malformed UTF-8, which stringWithObject()
      // does not catch; checking strings here and keys below turns that case into a WriteFailure.
      if (!TextEncoding::isValidUTF8(v.string())) throw WriteFailure("JSON: text is not valid UTF-8");
      return v.string();
    case Value::Type::Array: {
      Json a = Json::array();
      for (const Value& item : v.array()) a.push_back(toJson(item, depth + 1));
      return a;
    }
    case Value::Type::Dictionary: {
      Json o = Json::object();
      for (const auto& [key, item] : v.dictionary()) {
        if (!TextEncoding::isValidUTF8(key)) throw WriteFailure("JSON: key is not valid UTF-8");
        o[key] = toJson(item, depth + 1);
      }
      return o;
    }
    default: throw WriteFailure("JSON: value has no JSON form: " + v.description());
  }
}

}  // namespace

std::optional<std::string> JSONWriter::stringWithObject(const Value& value, Ref<Error>* outError) const {
  try {
    // An indent of -1 selects the library's compact form on a single line.
    return toJson(value, 0).dump(humanReadable_ ? 2 : -1);
  } catch (const WriteFailure& e) {
    setError(outError, Error::create(kFoundationErrorDomain, kPropertyListWriteInvalidError, e.what()));
    return std::nullopt;
  }
}

}  // namespace foundation
