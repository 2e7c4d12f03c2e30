// Draw state.
#include "platform/kiron/DrawContext.h"

#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRTextureArray.h"

namespace kiron {

DrawContext::~DrawContext() {
  KRTextureArrayRelease(array_);
  KRShaderRelease(shader_);
  KRTransform3DRelease(modelView_);
  KRTransform3DRelease(projection_);
}

// Retaining the new array before releasing the old one matters when both are the same object:
// released first, it could lose its last reference and be destroyed before it is stored again. The
// other three setters keep this order for the same reason.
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

void DrawContext::setModelView(KRTransform3DRef transform) {
  KRTransform3DRetain(transform);
  KRTransform3DRelease(modelView_);
  modelView_ = transform;
}

void DrawContext::setProjection(KRTransform3DRef transform) {
  KRTransform3DRetain(transform);
  KRTransform3DRelease(projection_);
  projection_ = transform;
}

}  // namespace kiron
