// Shader: a compiled ARB fragment program and its program.local values.
// Made by KRShaderCreateWithString; the parameters are loaded at each draw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiron {

class Shader {
 public:
  static constexpr int kMaxParameters = 32;

  // Compiles the text; throws KironError with GL's position and message. Lock held.
  Shader(const char* text, size_t length);
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  uint32_t program() const { return program_; }
  bool setParameter(int index, const std::array<float, 4>& value);
  std::array<float, 4> parameter(int index) const;
  // Parameters 0 .. count-1 are loaded before a draw.
  const std::array<float, 4>* parameters() const { return parameters_.data(); }
  int parameterCount() const { return usedCount_; }

 private:
  uint32_t program_ = 0;
  std::array<std::array<float, 4>, kMaxParameters> parameters_{};
  int usedCount_ = 0;
};

}  // namespace kiron
