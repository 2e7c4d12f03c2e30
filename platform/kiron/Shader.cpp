// Fragment program compilation and parameters.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/kiron/Shader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/foundation/Log.h"
#include "platform/kiron/ARBProgramNormalizer.h"
#include "platform/kiron/ContextResources.h"
#include "platform/kiron/GPUAccessLock.h"

namespace kiron {

Shader::Shader(const char* text, size_t length) {
  // Literal scalar operands get the suffix strict parsers want (see ARBProgramNormalizer).
  const std::string program = ARBProgramNormalizer::normalize(std::string_view(text, length));
  program_ = compileARBProgram(GL_FRAGMENT_PROGRAM_ARB, program.c_str(), program.size());
}

Shader::~Shader() {
  auto& lock = GPUAccessLock::shared();
  if (!lock.begin(kDefaultAccessTimeout, "KRShaderRelease")) {
    foundation::logMessage("** KRShaderRelease: GL program %u leaked: %s", program_, lock.lastFailure().c_str());
    return;
  }
  GLuint id = program_;
  glDeleteProgramsARB(1, &id);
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
