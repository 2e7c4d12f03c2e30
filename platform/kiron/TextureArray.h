// TextureArray: 8 texture slots (retained) with a sampling mode per unit.
// Behind KRTextureArrayRef; read by draws to bind units 0-7.
#pragma once

#include <array>

#include "platform/kiron/KRRef.h"

namespace kiron {

class TextureArray {
 public:
  TextureArray() = default;
  ~TextureArray();
  TextureArray(const TextureArray&) = delete;
  TextureArray& operator=(const TextureArray&) = delete;

  // Retains `texture` (may be null), releases the old entry. Index 0-7.
  void set(int index, KRTextureRef texture);
  KRTextureRef at(int index) const { return index >= 0 && index < 8 ? textures_[index] : nullptr; }
  int inUseCount() const;
  void setSampling(int index, int mode);
  int sampling(int index) const { return index >= 0 && index < 8 ? sampling_[index] : 0; }

 private:
  std::array<KRTextureRef, 8> textures_{};
  std::array<int, 8> sampling_{};
};

}  // namespace kiron
