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
  // A temporary from the shared pool (the same one again while the pool holds it).
  virtual std::string getTempFragProgVariable() = 0;
  // A temporary of its own, for a node that needs two alive at once.
  virtual std::string getFreshTempFragProgVariable() = 0;
  // The name of a constant colour vector for the output ("fcolor%i", or the
  // brace literal in the closure form); the first values given stay.
  virtual std::string getFragProgVectorForOutput(FluxelOutput* output, float red, float green, float blue,
                                                 float alpha) = 0;
  // A node's output variable came out missing (a pass-through of nothing):
  // the program cannot be written and the generator falls back to grey.
  virtual void noteMissingVariable() {}

  // Outputs' variable answers, remembered once every reached node has begun
  // (from then on an answer no longer changes), so that naming a long chain
  // of in-place nodes stays linear. None before that, or when not remembered.
  struct RememberedVariable {
    std::optional<std::string> name;
    bool canBeReused = false;
  };
  virtual const RememberedVariable* rememberedVariable(const FluxelOutput*) const { return nullptr; }
  virtual void rememberVariable(const FluxelOutput*, RememberedVariable) {}
};
