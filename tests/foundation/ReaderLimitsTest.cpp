// Property lists and keyed archives from outside: inputs that once crashed or
// exhausted a reader (kept in data/fuzz/, most found by the fuzz targets in
// fuzz/) and the limits that bound reading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

using namespace foundation;

namespace {

std::string dataDir() {
  const char* dir = std::getenv("CASCOR_TEST_DATA");
  return std::string(dir ? dir : FOUNDATION_TEST_DATA) + "/fuzz";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string errorOf(const std::optional<Value>& value, const Ref<Error>& error) {
  if (value) return "(read)";
  return error ? error->localizedDescription() : "(no error)";
}

std::string nestedXML(int depth) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

// A binary property list of `objects` (object 0 on top), references of four bytes.
std::string binaryPlist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<uint32_t> offsets;
  for (const auto& o : objects) offsets.push_back(uint32_t(out.size())), out += o;
  auto be = [&](uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
  };
  uint64_t table = out.size();
  for (uint32_t o : offsets) be(o, 4);
  out += std::string(6, '\0');
  out += char(4), out += char(4);
  be(objects.size(), 8), be(0, 8), be(table, 8);
  return out;
}

std::string ref(uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }

// Array chain: object i holds object i+1 once (or twice, shared), the last is the integer 1.
std::string arrayChain(uint32_t length, bool shared) {
  std::vector<std::string> objects;
  for (uint32_t i = 0; i < length; ++i)
    objects.push_back(shared ? "\xA2" + ref(i + 1) + ref(i + 1) : "\xA1" + ref(i + 1));
  objects.push_back(std::string("\x10\x01", 2));
  return binaryPlist(objects);
}

}  // namespace

// Every kept input reads as a value or an error: no abort, overflow or leak.
TEST(ReaderRegressions, KeptInputsReadWithoutCrashing) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
    std::string bytes = readFile(entry.path().string());
    Ref<Error> error;
    PropertyList::valueFromData(bytes, &error);
    KeyedUnarchiver::unarchiveObjectWithData(bytes, &error);
    ++files;
  }
  EXPECT_GE(files, 4);
}

TEST(ReaderRegressions, NULCharactersAreErrorsNotAborts) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      // libplist asserts on a dictionary key or a string read with a NUL in it.
      {"binary string", readFile(dataDir() + "/plist-nul-in-string.bplist"), "NUL character"},
      {"binary key", readFile(dataDir() + "/plist-nul-in-key.bplist"), "NUL character"},
      {"built binary key",
       binaryPlist({"\xD1" + ref(1) + ref(2), std::string("\x53" "a\0b", 4), std::string("\x10\x01", 2)}),
       "NUL character"},
      {"XML key", std::string("<plist><dict><key>a\0b</key><string>x</string></dict></plist>", 60), "NUL character"},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    auto value = PropertyList::valueFromData(c.bytes, &error);
    EXPECT_NE(errorOf(value, error).find(c.message), std::string::npos) << c.name << ": " << errorOf(value, error);
  }
  // The same through the keyed unarchiver (a NUL in a class chain).
  Ref<Error> error;
  auto value = KeyedUnarchiver::unarchiveObjectWithData(readFile(dataDir() + "/archive-nul-in-class-chain.plist"), &error);
  EXPECT_NE(errorOf(value, error).find("NUL character"), std::string::npos) << errorOf(value, error);
}

TEST(ReaderRegressions, NestingAndExpansionAreBounded) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;  // nullptr: reads
  } cases[] = {
      {"XML at the limit", nestedXML(PropertyList::kMaximumNestingDepth + 1), nullptr},
      {"XML one deeper", nestedXML(PropertyList::kMaximumNestingDepth + 2), "nests too deeply"},
      // Deep enough to overflow the stack inside libplist.
      {"XML far too deep", nestedXML(300000), "nests too deeply"},
      {"XML with comments and CDATA",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ENTITY x \"<array>\"> ]><plist><!-- </array></array> -->"
       "<array><string><![CDATA[</array>]]></string><array/><dict></dict></array></plist>",
       nullptr},
      {"binary chain", arrayChain(100, false), nullptr},
      {"binary far too deep", arrayChain(200000, false), "nests too deeply"},
      // 24 shared levels: 2^24 nodes from 260 bytes (gigabytes inside libplist).
      {"binary shared expansion", readFile(dataDir() + "/plist-shared-arrays-expanding.bplist"), "too many values"},
      {"binary shared, small", arrayChain(10, true), nullptr},
      {"binary cycle", binaryPlist({"\xA1" + ref(0)}), "corrupt"},
      {"binary reference out of range", binaryPlist({"\xA1" + ref(7)}), "corrupt"},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    auto value = PropertyList::valueFromData(c.bytes, &error);
    if (!c.message) {
      EXPECT_TRUE(value) << c.name << ": " << errorOf(value, error);
    } else {
      EXPECT_NE(errorOf(value, error).find(c.message), std::string::npos) << c.name << ": " << errorOf(value, error);
    }
  }
}
