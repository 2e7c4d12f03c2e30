// Fuzz target: the ECMAScript translator given arbitrary program text, and
// the operand helpers it is built on.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "engine/ARBProgramText.h"
#include "engine/ECMAScriptTranslator.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string program(fuzz::bytesAsText(data, size));
  std::string script = ConvertARBFragmentProgramIntermediateToECMAScript(program);
  std::optional<std::string> swizzle;
  std::string name = CleanARBFPArgument(program, &swizzle);
  ArrayFromChannelSwizzleString(swizzle);
  ARBFPArgumentIsScalarConst(name);
  ARBFPTextRange range;
  ARBFPArgumentIsVectorConst(program, &range);
  return int(script.size() & 0);
}
