// DrawContext: texture array, shader and flags of a draw (both retained).
// Behind KRDrawContextRef.
#pragma once

#include <cstdint>

#include "platform/kiron/KRRef.h"

namespace kiron {

class DrawContext {
 public:
  DrawContext() = default;
  ~DrawContext();
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  void setTextureArray(KRTextureArrayRef array);
  void setShader(KRShaderRef shader);
  void setFlags(uint32_t flags) { flags_ = flags; }
  KRTextureArrayRef textureArray() const { return array_; }
  KRShaderRef shader() const { return shader_; }
  uint32_t flags() const { return flags_; }

 private:
  KRTextureArrayRef array_ = nullptr;
  KRShaderRef shader_ = nullptr;
  uint32_t flags_ = 0;
};

}  // namespace kiron
