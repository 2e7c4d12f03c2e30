// KRFPClosure: CPU evaluation of constant programs in closure form.
//
// A closure is a program that reads no image and no texture coordinates, so
// its result is one colour; the render engine evaluates constant passes with
// it instead of drawing them. The evaluation context supplies the host values:
// sliders s1-s8 and colour pickers v1-v4.
#pragma once

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)  // the library's exported interface

typedef struct _KRFPClosure *KRFPClosureRef;
typedef struct _KRFPClosureContext *KRFPClosureContextRef;

// Parses `length` bytes of closure-form text; NULL (and a log line) when the
// text is not a valid closure program.
KRFPClosureRef KRFPClosureCreateWithString(const char *text, size_t length);
// The same, reporting the reason in `err`.
KRFPClosureRef KRFPClosureCreateWithStringAndError(const char *text, size_t length, KRError *err);
// Runs the program and writes r1 to `outColor`. A NULL context reads every
// host value as zero. `flags` is 0.
KRSuccess KRFPClosureExecuteWithContext(KRFPClosureRef closure, KRRGBA *outColor, KRFPClosureContextRef context,
                                        uint32_t flags);
void KRFPClosureDestroy(KRFPClosureRef closure);

KRFPClosureContextRef KRFPClosureContextCreate(void);
// Slot 1-8; false for another slot.
KRSuccess KRFPClosureContextSetSlider(KRFPClosureContextRef context, int32_t slot, double value);
// Slot 1-4; false for another slot.
KRSuccess KRFPClosureContextSetColorPicker(KRFPClosureContextRef context, int32_t slot, KRRGBA value);
void KRFPClosureContextDestroy(KRFPClosureContextRef context);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif
