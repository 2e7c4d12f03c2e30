// Worker pool for row-parallel pixel work.
#include "platform/kiron/ParallelRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kiron {

namespace {

thread_local bool insideWorker = false;

// Rows a copy task takes at least: about 256 KB of a 1920-pixel float row.
constexpr size_t kCopyBytesPerTask = 256 * 1024;

}  // namespace

ParallelRows& ParallelRows::shared() {
  // Never destroyed: workers may still be parked when static objects go.
  static ParallelRows* pool = [] {
    unsigned cores = std::thread::hardware_concurrency();
    size_t workers = cores > 1 ? std::min<size_t>(cores - 1, 7) : 0;
    return new ParallelRows(workers);
  }();
  return *pool;
}

ParallelRows::ParallelRows(size_t workers) {
  workers_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { workerLoop(); });
  // Return only once every worker is parked: a process that ends right after
  // its first conversion then never exits under threads still starting up.
  std::unique_lock<std::mutex> hold(mutex_);
  done_.wait(hold, [&] { return parked_ == workers; });
}

ParallelRows::~ParallelRows() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ParallelRows::takeChunks() {
  for (size_t c; (c = nextChunk_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) {
    const size_t begin = rows_ * c / chunks_, end = rows_ * (c + 1) / chunks_;
    if (begin < end) (*job_)(begin, end);
    finishedChunks_.fetch_add(1, std::memory_order_acq_rel);
  }
}

void ParallelRows::workerLoop() {
  insideWorker = true;
  size_t seen = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  ++parked_;
  done_.notify_all();
  for (;;) {
    wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (!job_) continue;
    ++active_;
    hold.unlock();
    takeChunks();
    hold.lock();
    if (--active_ == 0) done_.notify_all();
  }
}

void ParallelRows::run(size_t rows, size_t minRowsPerTask, const RangeFunction& fn) {
  if (rows == 0) return;
  const size_t chunks = std::min(4 * threadCount(), rows / std::max<size_t>(minRowsPerTask, 1));
  std::unique_lock<std::mutex> turn(runMutex_, std::defer_lock);
  if (chunks < 2 || insideWorker || !turn.try_lock()) return fn(0, rows);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    job_ = &fn;
    rows_ = rows;
    chunks_ = chunks;
    nextChunk_.store(0, std::memory_order_relaxed);
    finishedChunks_.store(0, std::memory_order_relaxed);
    ++generation_;
  }
  wake_.notify_all();
  takeChunks();
  std::unique_lock<std::mutex> hold(mutex_);
  // Every chunk is taken once the caller's loop ends; wait for those still
  // being worked on, and for workers that joined late to leave.
  done_.wait(hold, [&] { return active_ == 0 && finishedChunks_.load(std::memory_order_acquire) == chunks_; });
  job_ = nullptr;
}

void copyRowsInParallel(const void* src, size_t srcRowBytes, void* dst, size_t dstRowBytes, size_t rowBytes,
                        size_t height) {
  auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  if (rowBytes * height < 2 * kCopyBytesPerTask) {  // too small to share out
    for (size_t y = 0; y < height; ++y) std::memcpy(d + y * dstRowBytes, s + y * srcRowBytes, rowBytes);
    return;
  }
  if (srcRowBytes == rowBytes && dstRowBytes == rowBytes) {
    // One block: split by bytes so even a single tall row band spreads.
    size_t total = rowBytes * height;
    size_t chunks = std::max<size_t>(1, total / kCopyBytesPerTask);
    ParallelRows::shared().run(chunks, 1, [&](size_t b, size_t e) {
      size_t from = total * b / chunks, to = total * e / chunks;
      std::memcpy(d + from, s + from, to - from);
    });
    return;
  }
  size_t minRows = std::max<size_t>(1, kCopyBytesPerTask / std::max<size_t>(rowBytes, 1));
  ParallelRows::shared().run(height, minRows, [&](size_t b, size_t e) {
    for (size_t y = b; y < e; ++y) std::memcpy(d + y * dstRowBytes, s + y * srcRowBytes, rowBytes);
  });
}

}  // namespace kiron
