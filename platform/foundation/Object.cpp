#include "platform/foundation/Object.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>

namespace foundation {

namespace {
// Parked count while the destructor runs, so that retain/release pairs made
// during destruction never reach zero again.
constexpr int32_t kDeallocatingCount = std::numeric_limits<int32_t>::min() / 2;
}  // namespace

void Object::release() const {
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    refCount_.store(kDeallocatingCount, std::memory_order_relaxed);
    delete this;
  }
}

std::string Object::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  // Descriptions show the bare class name, as the platform runtime does.
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string Object::description() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return "<" + className() + buf;
}

std::string describe(const Object* o) { return o ? o->description() : "(null)"; }

}  // namespace foundation
