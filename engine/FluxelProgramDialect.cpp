/*
 * Maps pixel-shader class names to dialects and back; unknown names and dialects both end at
 * ps_2_0.
 */
#include "engine/FluxelProgramDialect.h"

#include <cstring>

FluxelProgramDialect FluxelDialectFromD3DPixelShaderClass(const char* shaderClass) {
  if (!shaderClass || std::strlen(shaderClass) < 4) return kFluxelProgramDialect_D3D_ps_2_0;
  // Compares the major version digit: "ps_3_0" has '3' here. The length check above makes this
  // index valid.
  if (shaderClass[3] > '2') return kFluxelProgramDialect_D3D_ps_3_0;
  if (std::strcmp(shaderClass, "ps_2_a") == 0) return kFluxelProgramDialect_D3D_ps_2_a;
  return kFluxelProgramDialect_D3D_ps_2_0;
}

const char* FluxelD3DPixelShaderClassFromDialect(FluxelProgramDialect dialect) {
  switch (dialect) {
    case kFluxelProgramDialect_D3D_ps_3_0: return "ps_3_0";
    case kFluxelProgramDialect_D3D_ps_2_a: return "ps_2_a";
    default: return "ps_2_0";
  }
}
