// Reference heads, atomics and the C interface's allocator.
#include "platform/kiron/KRRef.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Implements the common head of reference objects: setting it up, recognizing it by its magic
// word, and passing retain and release to the functions stored in it. A kind calls KRRefInitHead
// at creation and KRRefWillDestroyItself just before freeing; in between, liveHead accepts the
// object, and the generic calls go through that check. The counting itself is left to the kind's
// own functions, with the atomics here as their tools. The allocation functions keep C callers and
// the library on one heap.
const char kSurfaceType[] = "KRSurface";
const char kTextureType[] = "KRTexture";
const char kTextureArrayType[] = "KRTextureArray";
const char kShaderType[] = "KRShader";
const char kDrawContextType[] = "KRDrawContext";
const char kPixelBufferType[] = "KRPixelBuffer";
const char kMapType[] = "KRMap";

// Magic word of a head whose object has started to destroy itself.
constexpr uint32_t kDeadMagic = 0xDEADBEBAu;

// Reads the magic word through the pointer, so a non-null argument must point to readable memory.
const _KRUnknownOpaqueRef* liveHead(const void* ref) {
  auto* head = static_cast<const _KRUnknownOpaqueRef*>(ref);
  if (!head || head->magic != kKRRefMagic) return nullptr;
  return head;
}

}  // namespace

extern "C" {

int32_t KRAtomicInc_int32(volatile int32_t* value) {
  // Acquire and release order together let the thread that drops the last reference see writes
  // other holders made before dropping theirs.
  return __atomic_add_fetch(value, 1, __ATOMIC_ACQ_REL);
}

int32_t KRAtomicDec_int32(volatile int32_t* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_ACQ_REL);
}

void KRRefInitHead(_KRUnknownOpaqueRef* head, const char* typeID, void* (*retain)(void*), void (*release)(void*),
                   void* (*copy)(void*)) {
  if (!head) return;
  // Clears the reserved areas as well, so any count or function left from before is gone; the
  // creator then holds the one reference.
  std::memset(head, 0, sizeof(*head));
  head->magic = kKRRefMagic;
  head->refCount = 1;
  head->typeID = typeID;
  head->retain = retain;
  head->release = release;
  head->copy = copy;
}

void KRRefWillDestroyItself(void* ref) {
  auto* head = static_cast<_KRUnknownOpaqueRef*>(ref);
  // Changes a live head only, so a second call has no effect. From here on liveHead rejects the
  // object, and generic retain and release leave it alone.
  if (head && head->magic == kKRRefMagic) head->magic = kDeadMagic;
}

KRBool KRRefIsOfType(const void* ref, const char* typeID) {
  const _KRUnknownOpaqueRef* head = liveHead(ref);
  if (!head || !typeID || !head->typeID) return KRFalse;
  // Text is compared rather than addresses, so an equal identifier stored in another module still
  // matches.
  return std::strcmp(head->typeID, typeID) == 0 ? KRTrue : KRFalse;
}

const char* KRRefGetTypeID(const void* ref) {
  const _KRUnknownOpaqueRef* head = liveHead(ref);
  return head ? head->typeID : nullptr;
}

void* KRRetain(void* ref) {
  const _KRUnknownOpaqueRef* head = liveHead(ref);
  // Without a live head or a retain function the pointer comes back unchanged and no count was
  // raised.
  if (!head || !head->retain) return ref;
  return head->retain(ref);
}

void KRRelease(void* ref) {
  const _KRUnknownOpaqueRef* head = liveHead(ref);
  if (head && head->release) head->release(ref);
}

const char* KRSurfaceTypeID(void) { return kSurfaceType; }
const char* KRTextureTypeID(void) { return kTextureType; }
const char* KRTextureArrayTypeID(void) { return kTextureArrayType; }
const char* KRShaderTypeID(void) { return kShaderType; }
const char* KRDrawContextTypeID(void) { return kDrawContextType; }
const char* KRPixelBufferTypeID(void) { return kPixelBufferType; }
const char* KRMapTypeID(void) { return kMapType; }

// A zero size may make malloc answer null; asking for one byte keeps null as a sign of failure
// only.
void* kr_malloc(size_t size) { return std::malloc(size ? size : 1); }
void* kr_calloc(size_t count, size_t size) { return std::calloc(count ? count : 1, size ? size : 1); }
// A size of zero shrinks the block to one byte instead of possibly freeing it. On failure the old
// block stays valid and still belongs to the caller.
void* kr_realloc(void* ptr, size_t size) { return std::realloc(ptr, size ? size : 1); }
void kr_free(void* ptr) { std::free(ptr); }

char* kr_strdup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  // One byte more for the terminator: "abc" takes 4.
  auto* copy = static_cast<char*>(kr_malloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

}  // extern "C"
