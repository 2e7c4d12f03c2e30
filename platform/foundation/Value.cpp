/*
 * Implements an ordered map as a plain vector of pairs, and the conversions, text form and
 * equality of the variant that holds a value. Insertions go through Dictionary::set, which keeps
 * keys unique, and equality relies on that. Values and dictionaries contain each other, so
 * describing or comparing one recurses through everything nested in it.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Format.h"

namespace foundation {

// --- Dictionary

Dictionary::Dictionary() = default;
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  // Going through set means a repeated key keeps its first place but takes its last value: a=1,
  // b=2, a=3 becomes a=3, b=2.
  for (const auto& e : entries) set(e.first, e.second);
}
Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

// A linear scan, so the cost grows with the number of entries. The pointer is good only until an
// entry is added or removed, as either can move the vector's contents.
const Value* Dictionary::find(const std::string& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

Value* Dictionary::find(const std::string& key) {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

const Value& Dictionary::operator[](const std::string& key) const {
  // One null shared by all callers, so the returned reference stays valid even when the key is
  // absent.
  static const Value kNull;
  const Value* v = find(key);
  return v ? *v : kNull;
}

void Dictionary::set(const std::string& key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  entries_.emplace_back(key, std::move(value));
}

bool Dictionary::remove(const std::string& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

void Dictionary::merge(const Dictionary& other) {
  // Merging a dictionary into itself finds every key already there, so the vector does not grow
  // under the loop.
  for (const auto& e : other.entries_) set(e.first, e.second);
}

std::vector<std::string> Dictionary::keys() const {
  std::vector<std::string> k;
  k.reserve(entries_.size());
  for (const auto& e : entries_) k.push_back(e.first);
  return k;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  // Order is ignored. With equal sizes and unique keys, finding each entry of a in b is enough,
  // and no second pass from b is needed.
  for (const auto& e : a.entries_) {
    const Value* v = b.find(e.first);
    if (!v || !(*v == e.second)) return false;
  }
  return true;
}

// --- Value

bool Value::boolValue() const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_);
    case Type::Integer: return std::get<int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0.0;
    default: return false;
  }
}

int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<int64_t>(v_);
    case Type::Real: {
      double d = std::get<double>(v_);
      // NaN and values outside the 64-bit range must be caught before the cast, which is undefined
      // for them. The bound is 2^63, the nearest double to INT64_MAX, hence >= rather than >. In
      // range, the cast truncates towards zero: -3.9 gives -3.
      if (d != d) return 0;
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    default: return 0;
  }
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(std::get<int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    default: return 0.0;
  }
}

namespace {

bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  // The bytes are taken as unsigned because isalnum is undefined for negative values other than
  // EOF, which UTF-8 bytes could otherwise produce.
  for (unsigned char c : s)
    if (!(isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':' || c == '-')) return true;
  return false;
}

std::string quoted(const std::string& s) {
  if (!needsQuotes(s)) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Appends v at the current position; indent is the depth of the line it starts on and only affects
// the lines that follow. At depth 0 the array 1, "a b" gives "(", then 1, and "a b" on lines
// indented by four spaces, then ")" at the margin.
void describeInto(const Value& v, std::string& out, int indent) {
  std::string pad(size_t(indent) * 4, ' ');
  switch (v.type()) {
    case Value::Type::Null: out += "<null>"; break;
    case Value::Type::Boolean: out += v.boolValue() ? "1" : "0"; break;
    case Value::Type::Integer: out += format("%lld", static_cast<long long>(v.integerValue())); break;
    // Seventeen significant digits identify any double exactly, at the price of longer text: 0.1
    // prints as 0.10000000000000001.
    case Value::Type::Real: out += format("%.17g", v.doubleValue()); break;
    case Value::Type::String: out += quoted(v.string()); break;
    case Value::Type::Data: {
      out += "<";
      const auto& d = v.data();
      for (size_t i = 0; i < d.size(); ++i) {
        // A space goes before every fourth byte except the first, so the bytes 1 to 5 print as
        // <01020304 05>.
        if (i && i % 4 == 0) out += " ";
        out += format("%02x", d[i]);
      }
      out += ">";
      break;
    }
    case Value::Type::Date: out += format("%.3f", v.date().secondsSinceReferenceDate); break;
    case Value::Type::Array: {
      out += "(\n";
      const auto& a = v.array();
      for (size_t i = 0; i < a.size(); ++i) {
        out += pad + "    ";
        describeInto(a[i], out, indent + 1);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      break;
    }
    case Value::Type::Dictionary: {
      out += "{\n";
      for (const auto& e : v.dictionary()) {
        out += pad + "    " + quoted(e.first) + " = ";
        describeInto(e.second, out, indent + 1);
        out += ";\n";
      }
      out += pad + "}";
      break;
    }
    case Value::Type::Object: out += describe(v.object().get()); break;
  }
}

}  // namespace

std::string Value::description() const {
  std::string out;
  describeInto(*this, out, 0);
  return out;
}

bool operator==(const Value& a, const Value& b) {
  // Numbers compare by value across their kinds, as number objects do.
  if (a.isNumber() && b.isNumber()) {
    // One real is enough to compare as doubles, so integer 1 equals 1.0. Without a real the
    // comparison stays in 64-bit integers, which keeps values above 2^53 distinct; a boolean
    // counts as 1 or 0.
    if (a.isReal() || b.isReal()) return a.doubleValue() == b.doubleValue();
    return a.integerValue() == b.integerValue();
  }
  // Different kinds are unequal here. Arrays come back to this operator for each element, so an
  // array holding 1 equals one holding 1.0.
  return a.v_ == b.v_;
}

}  // namespace foundation
