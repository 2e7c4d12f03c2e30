#include "platform/foundation/PropertyListPrecheck.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace foundation {

namespace {

constexpr const char* kTooDeep = "property list nests too deeply";
constexpr const char* kNUL = "property list holds a NUL character";
constexpr const char* kCorrupt = "binary property list is corrupt";
constexpr const char* kTooMany = "property list expands to too many values";

// Position just past `end` searched from `from`, or npos.
size_t skipPast(std::string_view text, size_t from, std::string_view end) {
  size_t at = text.find(end, from);
  return at == std::string_view::npos ? at : at + end.size();
}

bool isNameEnd(char c) { return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `text` holds `prefix` at `at`. Compared character by character
// after the first: most tags differ there, and this runs for every tag.
bool hasAt(std::string_view text, size_t at, std::string_view prefix) {
  if (at >= text.size() || text[at] != prefix[0] || text.size() - at < prefix.size()) return false;
  for (size_t k = 1; k < prefix.size(); ++k)
    if (text[at + k] != prefix[k]) return false;
  return true;
}

// Matches "<array" or "<dict" as a whole tag name at `at` (just past '<').
bool isContainerTag(std::string_view text, size_t at) {
  for (std::string_view name : {std::string_view("array"), std::string_view("dict")})
    if (hasAt(text, at, name) && at + name.size() < text.size() && isNameEnd(text[at + name.size()])) return true;
  return false;
}

// Reads big-endian unsigned integers of 1 to 8 bytes from a bounded buffer.
struct BinaryReader {
  std::string_view bytes;

  bool read(uint64_t at, unsigned size, uint64_t& out) const {
    if (size < 1 || size > 8 || at > bytes.size() || bytes.size() - at < size) return false;
    out = 0;
    for (unsigned i = 0; i < size; ++i) out = (out << 8) | static_cast<unsigned char>(bytes[at + i]);
    return true;
  }
  // The count of an object whose marker is at `at`; `start` gets its first content byte.
  bool count(uint64_t at, uint64_t& out, uint64_t& start) const {
    uint64_t marker = 0, intMarker = 0;
    if (!read(at, 1, marker)) return false;
    out = marker & 0xF;
    start = at + 1;
    if (out != 0xF) return true;
    if (!read(at + 1, 1, intMarker) || (intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3) return false;
    unsigned size = 1u << (intMarker & 0xF);
    start = at + 2 + size;
    return read(at + 2, size, out);
  }
};

}  // namespace

std::optional<std::string> PropertyListPrecheck::checkXML(std::string_view text, int maximumDepth) {
  if (text.find('\0') != std::string_view::npos) return std::string(kNUL);
  int depth = 0;
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    if (hasAt(text, i, "<?")) {
      i = skipPast(text, i + 2, "?>");
    } else if (hasAt(text, i, "<!--")) {
      i = skipPast(text, i + 4, "-->");
    } else if (hasAt(text, i, "<![CDATA[")) {
      i = skipPast(text, i + 9, "]]>");
    } else if (hasAt(text, i, "<!")) {
      // A declaration, with its internal subset when "[" comes before ">".
      size_t stop = text.find_first_of("[>", i + 2);
      i = stop == std::string_view::npos ? stop : text[stop] == '>' ? stop + 1 : skipPast(text, stop, "]>");
    } else if (hasAt(text, i, "</")) {
      if (isContainerTag(text, i + 2) && depth > 0) --depth;
      i += 2;
    } else {
      if (isContainerTag(text, i + 1)) {
        size_t close = text.find('>', i + 1);
        bool empty = close != std::string_view::npos && text[close - 1] == '/';
        if (!empty && ++depth > maximumDepth) return std::string(kTooDeep);
      }
      ++i;
    }
    if (i == std::string_view::npos) break;
  }
  return std::nullopt;
}

std::optional<std::string> PropertyListPrecheck::checkBinary(std::string_view bytes, int maximumDepth,
                                                             uint64_t maximumNodes) {
  constexpr size_t kHeader = 8, kTrailer = 32;
  if (bytes.size() < kHeader + kTrailer) return std::string(kCorrupt);
  BinaryReader r{bytes};
  const uint64_t trailer = bytes.size() - kTrailer;
  uint64_t offsetSize = 0, refSize = 0, objectCount = 0, top = 0, tableOffset = 0;
  r.read(trailer + 6, 1, offsetSize);
  r.read(trailer + 7, 1, refSize);
  r.read(trailer + 8, 8, objectCount);
  r.read(trailer + 16, 8, top);
  r.read(trailer + 24, 8, tableOffset);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0 || top >= objectCount ||
      tableOffset < kHeader || tableOffset > trailer || (trailer - tableOffset) / offsetSize < objectCount)
    return std::string(kCorrupt);

  auto offsetOf = [&](uint64_t index, uint64_t& out) {
    return r.read(tableOffset + index * offsetSize, unsigned(offsetSize), out) && out < tableOffset;
  };
  // Strings: no NUL character (a key holding one aborts libplist).
  for (uint64_t index = 0; index < objectCount; ++index) {
    uint64_t at = 0, length = 0, start = 0, marker = 0;
    if (!offsetOf(index, at) || !r.read(at, 1, marker)) return std::string(kCorrupt);
    unsigned type = unsigned(marker >> 4);
    if (type != 0x5 && type != 0x6) continue;
    if (!r.count(at, length, start)) return std::string(kCorrupt);
    uint64_t unit = type == 0x6 ? 2 : 1;
    if (start > tableOffset || (tableOffset - start) / unit < length) return std::string(kCorrupt);
    for (uint64_t k = 0; k < length; ++k) {
      uint64_t c = 0;
      r.read(start + k * unit, unsigned(unit), c);
      if (c == 0) return std::string(kNUL);
    }
  }
  // Containers: depth-first from the top object. libplist copies an object
  // each time it is referred to, so both the depth and the node count are
  // those of the expanded tree: a small file of shared arrays must not
  // expand to millions of nodes. A container inside itself is corrupt.
  enum : uint8_t { kUnseen, kOpen, kDone };
  std::vector<uint8_t> state(objectCount, kUnseen);
  std::vector<uint32_t> height(objectCount, 0);  // containers on the longest path down, itself included
  std::vector<uint64_t> nodes(objectCount, 1);   // expanded node count, capped above the limit
  struct Frame {
    uint64_t index, next, end, refs;
  };
  std::vector<Frame> stack;
  auto finished = [&](uint64_t child) -> std::optional<std::string> {
    if (stack.empty()) return std::nullopt;
    Frame& parent = stack.back();
    if (stack.size() + height[child] > size_t(maximumDepth)) return std::string(kTooDeep);
    height[parent.index] = std::max<uint32_t>(height[parent.index], height[child] + 1);
    nodes[parent.index] = std::min<uint64_t>(nodes[parent.index] + nodes[child], maximumNodes + 1);
    if (nodes[parent.index] > maximumNodes) return std::string(kTooMany);
    return std::nullopt;
  };
  auto enter = [&](uint64_t index) -> std::optional<std::string> {
    if (index >= objectCount || state[index] == kOpen) return std::string(kCorrupt);
    if (state[index] == kDone) return finished(index);
    uint64_t at = 0, marker = 0, count = 0, start = 0;
    if (!offsetOf(index, at) || !r.read(at, 1, marker)) return std::string(kCorrupt);
    unsigned type = unsigned(marker >> 4);
    if (type != 0xA && type != 0xC && type != 0xD) {
      state[index] = kDone;
      return finished(index);
    }
    if (!r.count(at, count, start)) return std::string(kCorrupt);
    uint64_t refs = type == 0xD ? 2 : 1;
    if (start > tableOffset || count > (tableOffset - start) / refSize / refs) return std::string(kCorrupt);
    if (stack.size() >= size_t(maximumDepth)) return std::string(kTooDeep);
    state[index] = kOpen;
    height[index] = 1;
    stack.push_back({index, 0, count * refs, start});
    return std::nullopt;
  };
  if (auto failure = enter(top)) return failure;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.end) {
      uint64_t index = f.index;
      state[index] = kDone;
      stack.pop_back();
      if (auto failure = finished(index)) return failure;
      continue;
    }
    uint64_t child = 0;
    if (!r.read(f.refs + f.next * refSize, unsigned(refSize), child)) return std::string(kCorrupt);
    ++f.next;
    if (auto failure = enter(child)) return failure;
  }
  return std::nullopt;
}

}  // namespace foundation
