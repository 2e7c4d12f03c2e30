// The library's version, 2.747: what CascorLibraryVersion answers and what
// documents record as the build version.
#pragma once

#include <cstdint>

inline constexpr int64_t kCascorVersionMajor = 2;
inline constexpr int64_t kCascorVersionMinor = 747;
