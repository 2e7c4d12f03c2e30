// Draw state.
#include "platform/kiron/DrawContext.h"

#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRTextureArray.h"

namespace kiron {

DrawContext::~DrawContext() {
  KRTextureArrayRelease(array_);
  KRShaderRelease(shader_);
}

void DrawContext::setTextureArray(KRTextureArrayRef array) {
  KRTextureArrayRetain(array);
  KRTextureArrayRelease(array_);
  array_ = array;
}

void DrawContext::setShader(KRShaderRef shader) {
  KRShaderRetain(shader);
  KRShaderRelease(shader_);
  shader_ = shader;
}

}  // namespace kiron
