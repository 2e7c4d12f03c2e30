// KRShader: a compiled ARB fragment program and its program.local values.
//
// The program text is compiled by the GL implementation at creation; a program
// GL rejects gives no shader and an error record with GL's error position and
// message. Parameters set with KRShaderSetParameter are program.local[index]
// at each draw with the shader.
#pragma once

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

enum { kKRShaderFormat_ARBFragmentProgram = 1 };

// Compiles `length` bytes of `text` in `format` (1: ARB fragment program
// text); `flags` is 0. NULL with a filled record (kKRError_ProgramCompile,
// "... at position N: message") when GL rejects the program.
KRShaderRef KRShaderCreateWithString(const char *text, size_t length, uint32_t format, uint32_t flags,
                                     KRError *err);
KRShaderRef KRShaderRetain(KRShaderRef shader);
void KRShaderRelease(KRShaderRef shader);

// Sets program.local[index]; false for an index outside 0..KRShaderMaxParameterCount()-1.
KRSuccess KRShaderSetParameter(KRShaderRef shader, int32_t index, double x, double y, double z, double w);
KRSuccess KRShaderSetParameterf(KRShaderRef shader, int32_t index, const float *xyzw);
// program.local[index] as set (zero when never set).
KRRGBA KRShaderGetParameter(KRShaderRef shader, int32_t index);
int32_t KRShaderMaxParameterCount(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
