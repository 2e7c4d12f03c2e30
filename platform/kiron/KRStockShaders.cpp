// The ready-made fragment programs.
#include "platform/kiron/KRStockShaders.h"

#include <cstring>
#include <string>

#include "platform/kiron/KRShader.h"

namespace {

// Wraps a body in the common head and END line. Bodies can therefore use p (parameter 0) and one,
// and must not declare those names again. The length passed on leaves out the terminating zero.
KRShaderRef make(const std::string& body, KRError* err) {
  const std::string text = "!!ARBfp1.0\nPARAM p = program.local[0];\nPARAM one = {1.0, 1.0, 1.0, 1.0};\n" + body +
                           "END\n";
  return KRShaderCreateWithString(text.c_str(), text.size(), kKRShaderFormat_ARBFragmentProgram, 0, err);
}

// Puts the mask into m.x: the red of parameter 0, or of texture `unit`.
std::string mask(bool fromTexture, int unit) {
  // Both branches declare m, so a body that starts with mask() must not declare it again.
  if (!fromTexture) return "TEMP m;\nMOV m.x, p.x;\n";
  return "TEMP m;\nTEX m, fragment.texcoord[" + std::to_string(unit) + "], texture[" + std::to_string(unit) +
         "], RECT;\n";
}

// The layer holds unit 0, so the mask sits on unit 1. Multiplying by the scalar m.x scales alpha
// along with the colour.
std::string maskBody(bool fromTexture) {
  return mask(fromTexture, 1) +
         "TEMP l;\n"
         "TEX l, fragment.texcoord[0], texture[0], RECT;\n"
         "MUL result.color, l, m.x;\n";
}

// k.x is the layer's effective coverage and k.y what is left for the background: alpha 0.5 under
// mask 0.5 gives 0.25 and 0.75.
std::string compositeBody(bool premultiplied, bool fromTexture) {
  std::string text = mask(fromTexture, 2) +
                     "TEMP b, l, k, t;\n"
                     "TEX b, fragment.texcoord[0], texture[0], RECT;\n"
                     "TEX l, fragment.texcoord[1], texture[1], RECT;\n"
                     "MUL k.x, l.w, m.x;\n"
                     "SUB k.y, one.x, k.x;\n";
  if (premultiplied) {
    // A premultiplied colour already contains its alpha, so only the mask is applied.
    text += "MUL t, l, m.x;\n";
  } else {
    // Alpha is written separately because multiplying all of l by k.x would count it twice: alpha
    // 0.5 with mask 1 would give 0.25 instead of 0.5.
    text += "MUL t.xyz, l, k.x;\nMOV t.w, k.x;\n";
  }
  return text + "MAD result.color, b, k.y, t;\n";
}

}  // namespace

extern "C" {

KRShaderRef KRCreateShader_SolidColor(KRError* err) { return make("MOV result.color, p;\n", err); }
KRShaderRef KRCreateMaskShader_Param(KRError* err) { return make(maskBody(false), err); }
KRShaderRef KRCreateMaskShader_MaskWithRed(KRError* err) { return make(maskBody(true), err); }
KRShaderRef KRCreateCompositeShader_OverOp_Premult_Param(KRError* err) { return make(compositeBody(true, false), err); }
KRShaderRef KRCreateCompositeShader_OverOp_Premult_MaskWithRed(KRError* err) {
  return make(compositeBody(true, true), err);
}
KRShaderRef KRCreateCompositeShader_OverOp_Unpremult_Param(KRError* err) {
  return make(compositeBody(false, false), err);
}
KRShaderRef KRCreateCompositeShader_OverOp_Unpremult_MaskWithRed(KRError* err) {
  return make(compositeBody(false, true), err);
}

}  // extern "C"
