// The plain C interface of the library: what hosts call to load, save,
// serialize, inspect and render effects.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Library version, returned by value.
typedef struct CascorVersion {
  int64_t major;
  int64_t minor;
} CascorVersion;

CascorVersion CascorLibraryVersion(void);

#ifdef __cplusplus
}
#endif
