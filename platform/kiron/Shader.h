// Shader: a compiled ARB fragment program (shared through the context's
// ProgramCache) and its own program.local values.
// Made by KRShaderCreateWithString; the parameters are loaded at each draw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kiron {

class CompiledProgram;

// Compiles fragment program text as given to KRShaderCreateWithString into a
// new GL program; throws KironError with GL's position and message. Lock held.
uint32_t compileFragmentProgram(std::string_view text);

class Shader {
 public:
  static constexpr int kMaxParameters = 32;

  // Takes the compiled program for the text from the context's cache,
  // compiling it on first use; throws KironError when GL rejects it. Lock held.
  Shader(const char* text, size_t length);
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  uint32_t program() const;
  bool setParameter(int index, const std::array<float, 4>& value);
  std::array<float, 4> parameter(int index) const;
  // Parameters 0 .. count-1 are loaded before a draw. Program locals belong to
  // the GL program, which shaders of the same text share, so every place is
  // loaded (unset ones as zero): one shader never sees another's values.
  const std::array<float, 4>* parameters() const { return parameters_.data(); }
  int parameterCount() const { return kMaxParameters; }
  // Places up to the highest one set.
  int usedParameterCount() const { return usedCount_; }

 private:
  std::shared_ptr<const CompiledProgram> program_;
  std::array<std::array<float, 4>, kMaxParameters> parameters_{};
  int usedCount_ = 0;
};

}  // namespace kiron
