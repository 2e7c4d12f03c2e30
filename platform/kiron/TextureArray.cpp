// Texture slots of one draw.
#include "platform/kiron/TextureArray.h"

#include "platform/kiron/KRTexture.h"

namespace kiron {

TextureArray::~TextureArray() {
  for (KRTextureRef t : textures_) KRTextureRelease(t);
}

void TextureArray::set(int index, KRTextureRef texture) {
  if (index < 0 || index >= 8) return;
  // Retaining first matters when the slot already holds this texture: releasing its last reference
  // first would destroy it.
  KRTextureRetain(texture);
  KRTextureRelease(textures_[index]);
  textures_[index] = texture;
  // Overwrites the slot's mode, so a setSampling() meant for this texture must come after set().
  sampling_[index] = texture ? KRTextureGetSampling(texture) : 0;
}

int TextureArray::inUseCount() const {
  int n = 0;
  for (KRTextureRef t : textures_) n += t != nullptr;
  return n;
}

void TextureArray::setSampling(int index, int mode) {
  if (index >= 0 && index < 8) sampling_[index] = mode == 1 ? 1 : 0;
}

}  // namespace kiron
