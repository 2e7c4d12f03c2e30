// Surface pool.
#include "platform/orvkit/OVXSurfacePool.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"

namespace orvkit {

namespace {

// Non-finite sizes are refused first because converting them to int32_t is undefined. The range
// test looks at the rounded values: 0.5 becomes 1 and passes, 0.4 becomes 0 and fails. On failure
// w and h stay as they were.
bool roundSize(KRSize size, int32_t& w, int32_t& h) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) return false;
  double rw = std::round(size.width), rh = std::round(size.height);
  if (rw < 1 || rh < 1 || rw > 32768 || rh > 32768) return false;
  w = int32_t(rw);
  h = int32_t(rh);
  return true;
}

}  // namespace

OVXSurfacePool::OVXSurfacePool(uint32_t pixelFormat) : pixelFormat_(pixelFormat) {}

OVXSurfacePool::~OVXSurfacePool() {
  if (!inUse_.empty())
    foundation::logMessage("** OVXSurfacePool: %zu surfaces still out at destruction", inUse_.size());
  // The pool owns one reference to each surface in both lists, so those still out are released as
  // well.
  for (KRSurfaceRef s : free_) KRSurfaceRelease(s);
  for (KRSurfaceRef s : inUse_) KRSurfaceRelease(s);
}

KRSurfaceRef OVXSurfacePool::surfaceWithSize(KRSize size) {
  int32_t w = 0, h = 0;
  if (!roundSize(size, w, h)) {
    foundation::logMessage("** OVXSurfacePool surfaceWithSize: invalid size %g x %g", size.width, size.height);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Free surfaces are compared with the rounded size, so a request for 99.6 x 50.2 looks for 100 x
  // 50.
  KRSize exact{double(w), double(h)};
  auto it = std::find_if(free_.begin(), free_.end(), [&](KRSurfaceRef s) { return KRSurfaceMatchesSize(s, exact); });
  if (it != free_.end()) {
    KRSurfaceRef s = *it;
    free_.erase(it);
    inUse_.push_back(s);
    return s;
  }
  KRError err{};
  KRSurfaceRef s = KRSurfaceCreate(w, h, pixelFormat_, &err);
  if (!s) {
    foundation::logMessage("** OVXSurfacePool surfaceWithSize: %s", err.description ? err.description : "");
    KRErrorClear(&err);
    return nullptr;
  }
  inUse_.push_back(s);
  return s;
}

void OVXSurfacePool::returnSurfaceToPool(KRSurfaceRef surface) {
  if (!KRRefIsOfType(surface, KRSurfaceTypeID())) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A second entry in free_ would hand one surface to two callers and release it twice.
  if (std::find(free_.begin(), free_.end(), surface) != free_.end()) {
    foundation::logMessage("** OVXSurfacePool returnSurfaceToPool: surface %p is in the pool already",
                           static_cast<void*>(surface));
    return;
  }
  auto it = std::find(inUse_.begin(), inUse_.end(), surface);
  // A surface from inUse_ brings the pool's reference along; one from elsewhere needs a retain to
  // balance the later release.
  if (it != inUse_.end()) {
    inUse_.erase(it);
  } else {
    KRSurfaceRetain(surface);
  }
  KRSurfaceSetImagePlaneRegion(surface, KRZeroRect);
  free_.push_back(surface);
}

void OVXSurfacePool::purgeAllExceptSize(KRSize size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Matching surfaces move to the front in their old order, leaving the others as one tail to
  // release and erase. Surfaces in use are not touched.
  auto keep = std::stable_partition(free_.begin(), free_.end(),
                                    [&](KRSurfaceRef s) { return KRSurfaceMatchesSize(s, size); });
  for (auto it = keep; it != free_.end(); ++it) KRSurfaceRelease(*it);
  free_.erase(keep, free_.end());
}

size_t OVXSurfacePool::freeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return free_.size();
}

size_t OVXSurfacePool::inUseCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inUse_.size();
}

}  // namespace orvkit
