// OVXSurfacePool: surfaces kept for reuse, keyed by size.
//
// The render engine asks `surfaceWithSize` for a scratch surface and hands it
// back with `returnSurfaceToPool` when the pass is done; the caller does not
// release it. Sizes are rounded to whole pixels (halves away from zero).
// `purgeAllExceptSize` releases the free surfaces of every other size. Pool
// surfaces keep 32-bit float precision. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/kiron/KRSurface.h"

namespace orvkit {

class OVXSurfacePool : public foundation::Object {
 public:
  explicit OVXSurfacePool(uint32_t pixelFormat = kKRPixelFormat_RGBAFloat);
  ~OVXSurfacePool() override;
  std::string className() const override { return "OVXSurfacePool"; }

  // A free surface of the size, or a new one; null (logged) for a size below
  // one pixel or when no surface can be made.
  KRSurfaceRef surfaceWithSize(KRSize size);
  // Puts a surface back for reuse. A surface the pool did not make is taken
  // in (retained); one that is free already is ignored.
  void returnSurfaceToPool(KRSurfaceRef surface);
  void purgeAllExceptSize(KRSize size);

  size_t freeCount() const;
  size_t inUseCount() const;

 private:
  uint32_t pixelFormat_;
  mutable std::mutex mutex_;
  std::vector<KRSurfaceRef> free_;
  std::vector<KRSurfaceRef> inUse_;
};

}  // namespace orvkit
