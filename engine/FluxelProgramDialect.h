// FluxelProgramDialect: the form a tree's program is written in.
//
// ARB fragment-program text is the native form; the closure form is a constant
// program evaluated on the CPU; the ECMAScript and Direct3D dialects produce
// text meant for translation. Every dialect of 1024 or more is a Direct3D one.
#pragma once

#include <cstdint>

using FluxelProgramDialect = uint32_t;

enum : FluxelProgramDialect {
  kFluxelProgramDialect_ARBfp = 0,
  kFluxelProgramDialect_Closure = 1,
  kFluxelProgramDialect_ECMAScript = 256,
  kFluxelProgramDialect_D3D_ps_2_0 = 1024,
  kFluxelProgramDialect_D3D_ps_2_a = 1025,
  kFluxelProgramDialect_D3D_ps_3_0 = 1026,
};

inline bool FluxelProgramDialectIsD3D(FluxelProgramDialect d) { return d >= kFluxelProgramDialect_D3D_ps_2_0; }

// Dialect of a Direct3D pixel-shader class name ("ps_2_0", "ps_2_a", "ps_3_0").
FluxelProgramDialect FluxelDialectFromD3DPixelShaderClass(const char* shaderClass);
// Pixel-shader class name of a dialect; "ps_2_0" for anything but 1025 and 1026.
const char* FluxelD3DPixelShaderClassFromDialect(FluxelProgramDialect dialect);
