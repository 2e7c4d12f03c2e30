// Pass-record lookup: walks only inside the buffer it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/FluxelMultipassStruct.h"

namespace {

// A buffer of records with the given variable lengths; record i carries number i.
std::vector<unsigned char> records(const std::vector<uint32_t>& variableLengths) {
  // The header is 16 bytes with the record count in the first four; the rest stays zero.
  std::vector<unsigned char> buffer(16, 0);
  const uint32_t count = uint32_t(variableLengths.size());
  std::memcpy(buffer.data(), &count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // A record is 140 fixed bytes plus its variable part, with its number at offset 0 and the
    // variable length at offset 36. The 0xAB filler makes a read at a wrong offset stand out.
    std::vector<unsigned char> record(140 + variableLengths[i], 0xAB);
    std::memcpy(record.data(), &i, 4);
    std::memcpy(record.data() + 36, &variableLengths[i], 4);
    buffer.insert(buffer.end(), record.begin(), record.end());
  }
  return buffer;
}

uint32_t numberAt(const void* record) {
  uint32_t n;
  std::memcpy(&n, record, 4);
  return n;
}

}  // namespace

TEST(FindPassInMultipassStruct, FindsEachRecordByWalkingTheLengths) {
  std::vector<unsigned char> buffer = records({0, 12, 3});
  // Record 1 starts at 16 + 140 + 0 = 156 and record 2 at 156 + 140 + 12 = 308.
  const size_t offsets[] = {16, 156, 308};
  for (uint32_t i = 0; i < 3; ++i) {
    const void* record = FindPassInMultipassStruct(buffer.data(), buffer.size(), i);
    ASSERT_EQ(record, buffer.data() + offsets[i]);
    EXPECT_EQ(numberAt(record), i);
  }
  EXPECT_EQ(FindPassInMultipassStruct(buffer.data(), buffer.size(), 3), nullptr);
}

TEST(FindPassInMultipassStruct, RefusesShortAndCorruptBuffers) {
  std::vector<unsigned char> good = records({4, 4});
  struct Case {
    const char* what;
    std::vector<unsigned char> buffer;
    size_t length;
    uint32_t index;
  };
  std::vector<unsigned char> wrongNumber = good;
  // This damages record 0, yet the lookup below asks for record 1: the walk has to check the
  // numbers it passes on the way.
  wrongNumber[16] = 7;
  std::vector<unsigned char> hugeLength = good;
  // In 32 bits, 140 + 0xFFFFFFF0 wraps to 124, which would look like a step to a place still
  // inside the buffer.
  const uint32_t huge = 0xFFFFFFF0u;
  std::memcpy(hugeLength.data() + 16 + 36, &huge, 4);
  std::vector<unsigned char> countTooHigh = good;
  // With a count of 9, index 5 passes a comparison with the count, so the end of the buffer has to
  // stop the walk after two records.
  countTooHigh[0] = 9;
  const Case cases[] = {
      {"no buffer", {}, 0, 0},
      {"shorter than the header", good, 8, 0},
      {"header only", good, 16, 0},
      {"second record cut", good, good.size() - 10, 1},
      {"number not the position", wrongNumber, wrongNumber.size(), 1},
      {"variable length past the end", hugeLength, hugeLength.size(), 1},
      {"count beyond the records", countTooHigh, countTooHigh.size(), 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindPassInMultipassStruct(c.buffer.empty() ? nullptr : c.buffer.data(), c.length, c.index), nullptr)
        << c.what;
  testing::internal::CaptureStderr();
  FindPassInMultipassStruct(wrongNumber.data(), wrongNumber.size(), 1);
  // The message gives the position first and then the number found there.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "** FindPassInMultipassStruct failed, pass data may be corrupt (0 -- 7)\n");
}
