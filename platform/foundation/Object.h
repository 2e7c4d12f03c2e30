// Object: the reference-counted base of every engine object.
//
// An object starts with a count of one, owned by whoever made it; `make<T>()`
// hands that first reference to a Ref without adding another. Ref<T> is the one
// smart-pointer type: copying it retains, dropping it releases, and the object is
// deleted when the count reaches zero. Back references to owners are plain
// pointers that the owner clears when it lets go.
//
// Retains and releases that happen while an object is being destroyed (a
// destructor that posts a notification naming itself, say) are harmless: the
// count is parked far from zero before the destructor runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace foundation {

class Object {
 public:
  Object() = default;
  Object(const Object&) : refCount_(1) {}
  Object& operator=(const Object&) { return *this; }
  virtual ~Object() = default;

  void retain() const { refCount_.fetch_add(1, std::memory_order_relaxed); }
  void release() const;
  int32_t retainCount() const { return refCount_.load(std::memory_order_relaxed); }

  // Name of the concrete class, as descriptions and archives show it.
  virtual std::string className() const;
  // Text of the "%@" form: "<ClassName: 0x...>" unless a class says more.
  virtual std::string description() const;

 private:
  mutable std::atomic<int32_t> refCount_{1};
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes a new reference to `p` (retains it).
  Ref(T* p) : ptr_(p) {
    if (ptr_) ptr_->retain();
  }
  Ref(const Ref& o) : Ref(o.ptr_) {}
  Ref(Ref&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : ptr_(static_cast<T*>(o.leak())) {}
  ~Ref() {
    if (ptr_) ptr_->release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(ptr_, o.ptr_);
    return *this;
  }

  // Wraps `p` without retaining it: the caller hands over its own reference.
  static Ref adopt(T* p) {
    Ref r;
    r.ptr_ = p;
    return r;
  }
  // Gives up the reference without releasing it.
  T* leak() { return std::exchange(ptr_, nullptr); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() { *this = Ref(); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.ptr_ == b.ptr_; }
  friend bool operator==(const Ref& a, const T* b) { return a.ptr_ == b; }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.ptr_ == nullptr; }

 private:
  T* ptr_ = nullptr;
};

// Makes a new object owned by the returned reference.
template <class T, class... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

template <class T, class U>
Ref<T> dynamicRefCast(const Ref<U>& r) {
  return Ref<T>(dynamic_cast<T*>(r.get()));
}

// "%@" text of an object, "(null)" for none.
std::string describe(const Object* o);

}  // namespace foundation

template <class T>
struct std::hash<foundation::Ref<T>> {
  size_t operator()(const foundation::Ref<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
