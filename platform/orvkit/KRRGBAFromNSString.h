// KRRGBAFromNSString: colour text to KRRGBA, and back.
//
// Accepted forms (blanks around parts are ignored, case does not matter):
//   four numbers "r g b a", separated by blanks or commas, optionally inside
//   "{...}", "(...)" or "[...]" and after "rgba" / "rgb"; three numbers give
//   alpha 1; one number gives an opaque grey;
//   HTML hex "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" (channels / 15 or / 255);
//   the names "black", "white", "red", "green", "blue", "clear".
// Text in none of these forms gives none (KRRGBAFromNSString: KRZeroRGBA).
#pragma once

#include <optional>
#include <string>

#include "platform/kiron/KRTypes.h"

std::optional<KRRGBA> KRRGBAParseString(const std::string& text);
KRRGBA KRRGBAFromNSString(const std::string& text);
// "r g b a" with "%f" numbers, which KRRGBAFromNSString reads back.
std::string NSStringFromKRRGBA(KRRGBA color);
