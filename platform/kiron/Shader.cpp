// Fragment program compilation and parameters.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/kiron/Shader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/foundation/Log.h"
#include "platform/kiron/ARBProgramNormalizer.h"
#include "platform/kiron/ContextResources.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/ProgramCache.h"

namespace kiron {

uint32_t compileFragmentProgram(std::string_view text) {
  // Literal scalar operands get the suffix strict parsers want (see ARBProgramNormalizer).
  const std::string program = ARBProgramNormalizer::normalize(text);
  return compileARBProgram(GL_FRAGMENT_PROGRAM_ARB, program.c_str(), program.size());
}

Shader::Shader(const char* text, size_t length) {
  const std::string_view source(text, length);
  program_ = GPUAccessLock::shared().resources().programs().program(
      kKRShaderFormat_ARBFragmentProgram, source, [&] { return compileFragmentProgram(source); });
}

uint32_t Shader::program() const { return program_ ? program_->id() : 0; }

Shader::~Shader() {
  auto& lock = GPUAccessLock::shared();
  if (!lock.begin(kDefaultAccessTimeout, "KRShaderRelease")) {
    // Without the lock the program cannot be deleted: it stays with the context.
    foundation::logMessage("** KRShaderRelease: GL program %u leaked: %s", program(), lock.lastFailure().c_str());
    return;
  }
  program_.reset();  // deletes the program unless the cache or another shader keeps it
  lock.end();
}

bool Shader::setParameter(int index, const std::array<float, 4>& value) {
  if (index < 0 || index >= kMaxParameters) return false;
  parameters_[index] = value;
  if (index >= usedCount_) usedCount_ = index + 1;
  return true;
}

std::array<float, 4> Shader::parameter(int index) const {
  if (index < 0 || index >= kMaxParameters) return {};
  return parameters_[index];
}

}  // namespace kiron
