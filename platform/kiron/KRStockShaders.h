// KRStockShaders: ready-made fragment programs of the imaging layer. Each call
// compiles a new shader (the caller releases it); keep one where it is drawn
// often.
//
// Texture coordinates are the draw's own (KRSurface.h): unit i is sampled at
// coordinate set i. L is the layer, B the background and m the mask: the red
// of parameter 0 for "Param", the red of the mask texture for "MaskWithRed".
//
//   KRCreateShader_SolidColor               out = parameter 0
//   KRCreateMaskShader_Param                out = L m              L on unit 0
//   KRCreateMaskShader_MaskWithRed          out = L m              L on 0, mask on 1
//   KRCreateCompositeShader_OverOp_Premult_*
//                                           out = L m + B (1 - L.a m)
//   KRCreateCompositeShader_OverOp_Unpremult_*
//                                           rgb = L.rgb L.a m + B.rgb (1 - L.a m)
//                                           a   = L.a m + B.a (1 - L.a m)
// The composite shaders take B on unit 0, L on unit 1 and ("MaskWithRed")
// the mask on unit 2.
#pragma once

#include "platform/kiron/KRError.h"
#include "platform/kiron/KRRef.h"

#ifdef __cplusplus
extern "C" {
#endif

KRShaderRef KRCreateShader_SolidColor(KRError *err);
KRShaderRef KRCreateMaskShader_Param(KRError *err);
KRShaderRef KRCreateMaskShader_MaskWithRed(KRError *err);
KRShaderRef KRCreateCompositeShader_OverOp_Premult_Param(KRError *err);
KRShaderRef KRCreateCompositeShader_OverOp_Premult_MaskWithRed(KRError *err);
KRShaderRef KRCreateCompositeShader_OverOp_Unpremult_Param(KRError *err);
KRShaderRef KRCreateCompositeShader_OverOp_Unpremult_MaskWithRed(KRError *err);

#ifdef __cplusplus
}
#endif
