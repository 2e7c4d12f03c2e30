// Notification: a name, the object it is about, and user info.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace foundation {

struct Notification {
  std::string name;
  Ref<Object> object;
  Dictionary userInfo;
};

}  // namespace foundation
