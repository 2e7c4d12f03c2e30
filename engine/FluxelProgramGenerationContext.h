// FluxelProgramGenerationContext: the state of one running program generation.
//
// The program generator makes one per generation, installs it on the tree for
// the duration (FluxelTree::setProgramGenerationContext) and removes it at the
// end. While none is installed the tree's naming operations answer as outside
// a generation.
#pragma once

#include <optional>
#include <string>

class FluxelOutput;

class FluxelProgramGenerationContext {
 public:
  virtual ~FluxelProgramGenerationContext() = default;
  // The output's variable: made on first request, the same name afterwards.
  virtual std::optional<std::string> generateFragProgVariableForOutput(FluxelOutput* output) = 0;
};
