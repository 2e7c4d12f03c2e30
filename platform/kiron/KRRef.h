// KRRef: the head that every reference object of the imaging layer starts with,
// shared byte for byte with hosts and with the engine's own handles.
//
// A reference object begins with a 176-byte `_KRUnknownOpaqueRef`: magic word,
// count (1 at creation, changed only by KRAtomicInc_int32 / KRAtomicDec_int32),
// type identifier text, and the retain, release and copy functions of its kind.
// Objects are compared by kind with KRRefIsOfType. Memory handed across the C
// interface is allocated with kr_malloc / kr_calloc / kr_realloc and freed with
// kr_free.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

#define kKRRefMagic 0xBEBA2607u

// Opaque references of the imaging layer's kinds.
typedef struct _KRSurface *KRSurfaceRef;
typedef struct _KRTexture *KRTextureRef;
typedef struct _KRTextureArray *KRTextureArrayRef;
typedef struct _KRShader *KRShaderRef;
typedef struct _KRDrawContext *KRDrawContextRef;
typedef struct _KRPixelBuffer *KRPixelBufferRef;
typedef struct _KRMap *KRMapRef;

typedef struct _KRUnknownOpaqueRef {
  uint32_t magic;
  int32_t refCount;
  const char *typeID;
  void *(*retain)(void *ref);
  void (*release)(void *ref);
  void *reserved0;
  void *(*copy)(void *ref);
  uint8_t reserved[128];
} _KRUnknownOpaqueRef;

// Atomic 32-bit increment and decrement; both answer the new value.
int32_t KRAtomicInc_int32(volatile int32_t *value);
int32_t KRAtomicDec_int32(volatile int32_t *value);

// Fills a zeroed head: magic word, count 1 and the functions of the kind.
void KRRefInitHead(_KRUnknownOpaqueRef *head, const char *typeID, void *(*retain)(void *),
                   void (*release)(void *), void *(*copy)(void *));
// Called by an object's release right before it frees itself: marks the head
// dead so that a stale pointer is no longer taken for a live object.
void KRRefWillDestroyItself(void *ref);

// Whether `ref` is a live reference object whose type identifier is `typeID`
// (compared as text). NULL answers false.
KRBool KRRefIsOfType(const void *ref, const char *typeID);
// The type identifier of a reference object, or NULL.
const char *KRRefGetTypeID(const void *ref);
// Generic retain and release through the head's functions; NULL is ignored.
void *KRRetain(void *ref);
void KRRelease(void *ref);

// Type identifiers of the imaging layer's kinds.
const char *KRSurfaceTypeID(void);       // "KRSurface"
const char *KRTextureTypeID(void);       // "KRTexture"
const char *KRTextureArrayTypeID(void);  // "KRTextureArray"
const char *KRShaderTypeID(void);        // "KRShader"
const char *KRDrawContextTypeID(void);   // "KRDrawContext"
const char *KRPixelBufferTypeID(void);   // "KRPixelBuffer"
const char *KRMapTypeID(void);           // "KRMap"

void *kr_malloc(size_t size);
void *kr_calloc(size_t count, size_t size);
void *kr_realloc(void *ptr, size_t size);
void kr_free(void *ptr);
// A kr_malloc'd NUL-terminated copy of `text` (NULL for NULL).
char *kr_strdup(const char *text);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(_KRUnknownOpaqueRef) == 176, "reference head is 176 bytes");
static_assert(offsetof(_KRUnknownOpaqueRef, refCount) == 4);
static_assert(offsetof(_KRUnknownOpaqueRef, typeID) == 8);
static_assert(offsetof(_KRUnknownOpaqueRef, retain) == 16);
static_assert(offsetof(_KRUnknownOpaqueRef, release) == 24);
static_assert(offsetof(_KRUnknownOpaqueRef, reserved0) == 32);
static_assert(offsetof(_KRUnknownOpaqueRef, copy) == 40);
#endif
