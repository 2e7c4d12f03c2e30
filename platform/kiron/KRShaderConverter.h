// KRShaderConverter: fragment-program text to Direct3D pixel-shader assembly.
//
// Takes the Direct3D-bound form of a generated program (no head, output
// register "oC0") and writes "ps_2_0", "ps_2_a" or "ps_3_0" assembly. The
// option record carries the colour-picker use counts of the tree, so that
// every active picker gets its constant register, and a place for the register
// map: a map from program names ("imageInfo", "slide1", "pick1", "fcolor1")
// to the constant registers ("c0", ...) that hold them, autoreleased into the
// calling thread's pool.
#pragma once

#include <stdint.h>

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

// Six 8-byte fields.
typedef struct KRD3DConversionOptions {
  uint64_t version;               // 1
  const int8_t *pickerUseCounts;  // use counts of colour-picker slots 0..count-1, or NULL
  uint64_t pickerUseCountCount;   // 5
  uint64_t reserved0;             // 0
  uint64_t reserved1;             // 0
  KRMapRef *outRegisterMap;       // receives the register map, or NULL
} KRD3DConversionOptions;

// On success `*outText` receives the assembly (free it with kr_free).
KRSuccess KRConvertShaderString_OpenGLARBfp_to_D3DPS_(const char *arbText, const char *shaderClass, char **outText,
                                                      const KRD3DConversionOptions *options, KRError *err);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(KRD3DConversionOptions) == 48, "six 8-byte fields");
#endif
