// C face of CPU closures.
#include "platform/kiron/KRFPClosure.h"

#include <string_view>

#include "platform/kiron/ClosureEvaluator.h"
#include "platform/kiron/ClosureParser.h"
#include "platform/kiron/ErrorReporting.h"

// Holds the parsed program, so one closure can be executed many times without parsing its text
// again.
struct _KRFPClosure {
  kiron::ClosureProgram program;
};

// Host values live apart from the program, so one context can serve several closures.
struct _KRFPClosureContext {
  kiron::ClosureInputs inputs;
};

using namespace kiron;

extern "C" {

KRFPClosureRef KRFPClosureCreateWithStringAndError(const char* text, size_t length, KRError* err) {
  return guarded<KRFPClosureRef>("KRFPClosureCreateWithString", err, nullptr, [&] {
    require(text != nullptr && length > 0, "no closure text");
    auto* closure = new _KRFPClosure();
    try {
      // The view carries its own length, so the text needs no terminating zero.
      closure->program = ClosureParser::parse(std::string_view(text, length));
    } catch (...) {
      // The closure is still a raw pointer here, so a parse failure must free it before the
      // exception goes on to `guarded`, which reports it in `err`.
      delete closure;
      throw;
    }
    return closure;
  });
}

KRFPClosureRef KRFPClosureCreateWithString(const char* text, size_t length) {
  KRError err{};
  KRFPClosureRef closure = KRFPClosureCreateWithStringAndError(text, length, &err);
  // Must come before KRErrorClear, which frees the description being logged.
  if (!closure) foundation::logMessage("** KRFPClosureCreateWithString: %s", err.description ? err.description : "");
  KRErrorClear(&err);
  return closure;
}

KRSuccess KRFPClosureExecuteWithContext(KRFPClosureRef closure, KRRGBA* outColor, KRFPClosureContextRef context,
                                        uint32_t) {
  return guarded<KRSuccess>("KRFPClosureExecuteWithContext", nullptr, KRFalse, [&] {
    // Returns before anything is written, so a missing closure leaves `outColor` as it was.
    if (!closure || !outColor) return KRFalse;
    // Value-initialised once and shared by the calls that pass no context; it is const, so no run
    // can change it for the next.
    static const ClosureInputs kNoInputs{};
    *outColor = ClosureEvaluator::run(closure->program, context ? context->inputs : kNoInputs);
    return KRTrue;
  });
}

void KRFPClosureDestroy(KRFPClosureRef closure) { delete closure; }

KRFPClosureContextRef KRFPClosureContextCreate(void) {
  return guarded<KRFPClosureContextRef>("KRFPClosureContextCreate", nullptr, nullptr,
                                        [] { return new _KRFPClosureContext(); });
}

KRSuccess KRFPClosureContextSetSlider(KRFPClosureContextRef context, int32_t slot, double value) {
  if (!context || slot < 1 || slot > 8) return KRFalse;
  // Slots count from 1 and the array from 0: s1 is stored at index 0 and s8 at index 7.
  context->inputs.sliders[slot - 1] = value;
  return KRTrue;
}

KRSuccess KRFPClosureContextSetColorPicker(KRFPClosureContextRef context, int32_t slot, KRRGBA value) {
  if (!context || slot < 1 || slot > 4) return KRFalse;
  // Same shift as the sliders, with v1 at index 0 and v4 at index 3.
  context->inputs.pickers[slot - 1] = value;
  return KRTrue;
}

void KRFPClosureContextDestroy(KRFPClosureContextRef context) { delete context; }

}  // extern "C"
