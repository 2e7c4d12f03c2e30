// UTF16Text: the UTF-16 text buffers of the C interface as UTF-8 strings.
#pragma once

#include <string>

#include "platform/kiron/KRTypes.h"

namespace kiron {

// Converts; throws KironError for a null buffer with a non-zero length or an
// unpaired surrogate.
std::string utf8FromUTF16(const KRUTF16String& text);

}  // namespace kiron
