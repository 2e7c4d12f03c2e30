// Per-thread pools of references to release later.
#include "platform/kiron/KRPool.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/KRRef.h"

// Keeps a stack of pools for each thread and releases the references collected in a pool when that
// pool ends. KRAutorelease appends to the top pool, and KRPoolRelease unwinds from the top down to
// the requested one. The stack is thread-local, so no lock is needed, but a pool can only be found
// on the thread that made it.
struct _KRPool {
  std::vector<void*> objects;
};

namespace {

thread_local std::vector<_KRPool*> tPools;

void drain(_KRPool* pool) {
  // Releasing one object may autorelease others into this pool: repeat.
  while (!pool->objects.empty()) {
    std::vector<void*> objects;
    // Moved out first, because a release that appends to the pool would otherwise invalidate the
    // loop over its vector.
    objects.swap(pool->objects);
    for (void* ref : objects) KRRelease(ref);
  }
}

}  // namespace

extern "C" {

KRPoolRef KRPoolCreateForThread(void) {
  return kiron::guarded<KRPoolRef>("KRPoolCreateForThread", nullptr, nullptr, [] {
    auto* pool = new _KRPool();
    tPools.push_back(pool);
    return pool;
  });
}

void KRPoolRelease(KRPoolRef pool) {
  kiron::guardedVoid("KRPoolRelease", nullptr, [&] {
    if (!pool) return;
    // Compares addresses only, so an unknown pointer is not dereferenced.
    auto it = std::find(tPools.begin(), tPools.end(), pool);
    if (it == tPools.end()) {
      foundation::logMessage("** KRPoolRelease: pool %p is not a pool of the calling thread", static_cast<void*>(pool));
      return;
    }
    // With pools A, B and C made in that order, releasing A drains and deletes C, then B, and
    // leaves A on top for the lines below.
    while (tPools.back() != pool) {
      foundation::logMessage("** KRPoolRelease: releasing pool %p made later and not released",
                             static_cast<void*>(tPools.back()));
      _KRPool* inner = tPools.back();
      drain(inner);
      tPools.pop_back();
      delete inner;
    }
    // Drained while still on the stack, so objects autoreleased by these releases land in this
    // pool and are picked up by the next round.
    drain(pool);
    tPools.pop_back();
    delete pool;
  });
}

KRPoolRef KRPoolGetCurrent(void) { return tPools.empty() ? nullptr : tPools.back(); }

int32_t KRPoolGetObjectCount(KRPoolRef pool) { return pool ? int32_t(pool->objects.size()) : 0; }

void* KRAutorelease(void* ref) {
  return kiron::guarded<void*>("KRAutorelease", nullptr, ref, [&] {
    // Null and anything without a live head or type identifier is handed back without being
    // stored.
    if (!ref || !KRRefGetTypeID(ref)) return ref;
    if (tPools.empty()) {
      foundation::logMessage("** KRAutorelease: no pool on this thread; %s %p is kept", KRRefGetTypeID(ref), ref);
      return ref;
    }
    tPools.back()->objects.push_back(ref);
    return ref;
  });
}

}  // extern "C"
