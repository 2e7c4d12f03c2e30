// DrawContext: texture array, shader, flags and transforms of a draw (all
// retained).
// Behind KRDrawContextRef.
#pragma once

#include <cstdint>

#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRTransform3D.h"

namespace kiron {

class DrawContext {
 public:
  DrawContext() = default;
  ~DrawContext();
  // A memberwise copy would duplicate the four raw references without retaining them, and both
  // destructors would then release the same objects.
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  void setTextureArray(KRTextureArrayRef array);
  void setShader(KRShaderRef shader);
  void setFlags(uint32_t flags) { flags_ = flags; }
  void setModelView(KRTransform3DRef transform);
  void setProjection(KRTransform3DRef transform);
  // This getter and the three object getters like it hand out the stored reference without
  // retaining it. A caller that needs the object beyond the next matching set call, or beyond this
  // context's life, must retain it.
  KRTransform3DRef modelView() const { return modelView_; }
  KRTransform3DRef projection() const { return projection_; }
  KRTextureArrayRef textureArray() const { return array_; }
  KRShaderRef shader() const { return shader_; }
  uint32_t flags() const { return flags_; }

 private:
  KRTextureArrayRef array_ = nullptr;
  KRShaderRef shader_ = nullptr;
  uint32_t flags_ = 0;
  KRTransform3DRef modelView_ = nullptr;
  KRTransform3DRef projection_ = nullptr;
};

}  // namespace kiron
