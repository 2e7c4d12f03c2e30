// FuzzSupport: what every libFuzzer target here shares.
//
// Readers log what they skip or reject; a fuzz run feeds them millions of bad
// inputs, so the log goes to a sink that drops it. Call quietLogs() from
// LLVMFuzzerInitialize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Log.h"

namespace fuzz {

inline void quietLogs() {
  foundation::setLogSink([](const std::string&) {});
}

inline std::string_view bytesAsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
