// KRPool: per-thread scopes for temporary objects of the imaging layer.
//
// Pools nest per thread; the last one created on a thread is its current pool.
// KRAutorelease hands a reference to the current pool, which releases it when
// the pool is released. A render opens one pool and releases it at its end.
#pragma once

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

typedef struct _KRPool *KRPoolRef;

// A new pool, now the calling thread's current pool.
KRPoolRef KRPoolCreateForThread(void);
// Releases the pool's objects and the pool. A pool must be released on its
// own thread; pools made after it on that thread are released first (logged).
void KRPoolRelease(KRPoolRef pool);
// The calling thread's current pool, or NULL.
KRPoolRef KRPoolGetCurrent(void);
// Number of objects waiting in the pool.
int32_t KRPoolGetObjectCount(KRPoolRef pool);
// Puts one reference of `ref` (a reference object) into the current pool and
// answers `ref`. Without a pool the reference is kept (leaked) and logged.
void *KRAutorelease(void *ref);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
