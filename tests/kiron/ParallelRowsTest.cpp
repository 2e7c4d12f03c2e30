// The row pool: every row visited exactly once, whatever the split; nested
// and concurrent runs finish (working alone where the pool is taken); parallel
// copies with strides copy exactly the rows' bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/kiron/ParallelRows.h"

using kiron::ParallelRows;

namespace {

// Runs callbacks over row ranges that may be split between threads and checks what they covered.
// visits() counts each row in an atomic, as ranges may run at the same time, and checks that no
// range is empty and that one shorter than minRows spans all the rows. The other tests cover
// nested runs and row copies.
std::vector<int> visits(size_t rows, size_t minRows) {
  std::vector<std::atomic<int>> counts(rows);
  ParallelRows::shared().run(rows, minRows, [&](size_t b, size_t e) {
    EXPECT_LT(b, e);
    EXPECT_TRUE(e - b >= minRows || (b == 0 && e == rows));
    for (size_t y = b; y < e; ++y) counts[y].fetch_add(1);
  });
  std::vector<int> out;
  for (auto& c : counts) out.push_back(c.load());
  return out;
}

TEST(ParallelRows, VisitsEveryRowOnce) {
  // 1080 rows with a minimum of 2000 must come as one range, and a minimum of 0 is allowed.
  const struct {
    size_t rows, minRows;
  } cases[] = {{1, 1}, {7, 1}, {1000, 1}, {1080, 16}, {1080, 2000}, {33, 0}};
  for (const auto& c : cases) EXPECT_EQ(visits(c.rows, c.minRows), std::vector<int>(c.rows, 1)) << c.rows << "/" << c.minRows;
  EXPECT_TRUE(visits(0, 1).empty());
}

TEST(ParallelRows, NestedAndConcurrentRunsFinish) {
  std::atomic<size_t> total{0};
  auto outer = [&] {
    ParallelRows::shared().run(64, 1, [&](size_t b, size_t e) {
      for (size_t y = b; y < e; ++y)
        ParallelRows::shared().run(100, 1, [&](size_t ib, size_t ie) { total.fetch_add(ie - ib); });
    });
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) callers.emplace_back(outer);
  outer();
  for (auto& t : callers) t.join();
  // Three threads and this one each cover 64 outer rows of 100 inner rows: 25600.
  EXPECT_EQ(total.load(), 4u * 64 * 100);
}

TEST(ParallelRows, CopiesRowsBetweenStrides) {
  const size_t rowBytes = 3000, height = 500, srcStride = 3008, dstStride = 3100;
  std::vector<uint8_t> src(srcStride * height), dst(dstStride * height, 0xEE);
  // The bytes count up and wrap at 256. 3008 leaves 192 over, so neighbouring rows differ and one
  // copied in place of the other shows up.
  std::iota(src.begin(), src.end(), uint8_t(0));
  kiron::copyRowsInParallel(src.data(), srcStride, dst.data(), dstStride, rowBytes, height);
  for (size_t y = 0; y < height; ++y) {
    ASSERT_EQ(0, std::memcmp(dst.data() + y * dstStride, src.data() + y * srcStride, rowBytes)) << y;
    ASSERT_EQ(dst[y * dstStride + rowBytes], 0xEE) << y;  // padding untouched
  }
  std::vector<uint8_t> packed(rowBytes * height);
  kiron::copyRowsInParallel(dst.data(), dstStride, packed.data(), rowBytes, rowBytes, height);
  std::vector<uint8_t> whole(packed.size());
  kiron::copyRowsInParallel(packed.data(), rowBytes, whole.data(), rowBytes, rowBytes, height);
  EXPECT_EQ(whole, packed);
}

}  // namespace
