// ParallelRows: splits work over the rows of an image across a small pool of
// worker threads kept for the process.
//
// Pixel conversions and parallel copies call `run` with a row count and a
// function over a half-open row range. The rows are cut into a few chunks a
// thread, taken by whoever is free next (the caller too), so a worker the
// system has not scheduled holds up no more than one chunk; `run` returns
// when every chunk is done. Work below two chunks of `minRowsPerTask` rows, a
// call made from inside a worker, or a call while another caller has the pool
// runs on the calling thread alone, so callers never wait on each other and
// nested use cannot deadlock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kiron {

class ParallelRows {
 public:
  using RangeFunction = std::function<void(size_t begin, size_t end)>;

  static ParallelRows& shared();

  // Calls `fn` over [0, rows) in ranges of at least `minRowsPerTask` rows,
  // or once over all of them.
  void run(size_t rows, size_t minRowsPerTask, const RangeFunction& fn);
  // Threads that take part in a run, the caller included.
  size_t threadCount() const { return workers_.size() + 1; }

  ParallelRows(const ParallelRows&) = delete;
  ParallelRows& operator=(const ParallelRows&) = delete;

 private:
  explicit ParallelRows(size_t workers);
  ~ParallelRows();
  void workerLoop();
  // Takes chunks of the current run until none is left.
  void takeChunks();

  std::vector<std::thread> workers_;
  std::mutex runMutex_;  // one run at a time; others work alone
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The current run; set and cleared under mutex_ while no worker is inside.
  const RangeFunction* job_ = nullptr;
  size_t rows_ = 0;
  size_t chunks_ = 0;
  std::atomic<size_t> nextChunk_{0};
  std::atomic<size_t> finishedChunks_{0};
  size_t generation_ = 0;  // bumped per run so a worker joins each run once
  size_t active_ = 0;      // workers inside the current run
  size_t parked_ = 0;      // workers that have started
  bool stopping_ = false;
};

// Copies `height` rows of `rowBytes` bytes between images of the given
// strides, spread over the pool when the image is large.
void copyRowsInParallel(const void* src, size_t srcRowBytes, void* dst, size_t dstRowBytes, size_t rowBytes,
                        size_t height);

}  // namespace kiron
