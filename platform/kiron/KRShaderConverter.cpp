/*
 * Turns fragment-program text into Direct3D assembly by handing the shader class and the number of
 * active pickers to a writer, then copying the writer's text into memory the caller owns.
 */
#include "platform/kiron/KRShaderConverter.h"

#include <cstring>

#include "platform/kiron/D3DAssemblyWriter.h"
#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/KRMapDictionary.h"
#include "platform/kiron/KRPool.h"

extern "C" KRSuccess KRConvertShaderString_OpenGLARBfp_to_D3DPS_(const char* arbText, const char* shaderClass,
                                                                 char** outText,
                                                                 const KRD3DConversionOptions* options,
                                                                 KRError* err) {
  return kiron::guarded(__func__, err, KRSuccess(0), [&]() -> KRSuccess {
    kiron::require(arbText && outText, "program text and result place are required");
    *outText = nullptr;
    // Counts slots 1 to 4 with a use count above zero: {3, 1, 0, 2, 0} gives 2. Without options or
    // counts it stays 0.
    int activePickers = 0;
    if (options && options->pickerUseCounts) {
      // Slot 0 counts the pickers that are off; slots 1.. are the real ones.
      for (uint64_t slot = 1; slot < options->pickerUseCountCount && slot <= 4; ++slot)
        if (options->pickerUseCounts[slot] > 0) ++activePickers;
    }
    // A missing class falls back to ps_2_0.
    D3DAssemblyWriter writer(shaderClass ? shaderClass : "ps_2_0", activePickers);
    if (!writer.convert(arbText)) kiron::fail(kKRError_BadData, "cannot convert program: " + writer.error());
    if (options && options->outRegisterMap)
      *options->outRegisterMap = static_cast<KRMapRef>(KRAutorelease(kiron::mapCreateWithDictionary(writer.registerMap())));
    const std::string& text = writer.assembly();
    char* copy = static_cast<char*>(kr_malloc(text.size() + 1));
    kiron::require(copy != nullptr, "out of memory");
    // The extra byte copies the terminating zero that c_str() supplies, so the result can be read
    // as a C string.
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *outText = copy;
    return KRSuccess(1);
  });
}
