/*
 * Converts small ARB fragment programs to Direct3D pixel shader assembly and compares the output
 * as exact text, so register numbering, declaration order and spacing are all part of what is
 * checked. The convert helper runs one conversion inside its own pool and copies the text, error
 * code and register map into plain values before anything is freed. The tests then cover a full
 * ps_2_0 program, the input registers of ps_3_0, and programs that must be refused with an error
 * code and no text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kiron/KRMapDictionary.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRRef.h"
#include "platform/kiron/KRShaderConverter.h"

namespace {

struct Conversion {
  bool ok = false;
  std::string text;
  int32_t code = 0;
  std::string registers;  // "name=reg " pairs in map order
};

Conversion convert(const char* program, const char* shaderClass, int pickers = 0) {
  KRPoolRef pool = KRPoolCreateForThread();
  // Entries are numbered from 1 and entry 0 stays zero, so pickers may be at most 4; a larger
  // number would write past the array.
  int8_t counts[5] = {0, 0, 0, 0, 0};
  for (int i = 1; i <= pickers; ++i) counts[i] = 1;
  KRMapRef map = nullptr;
  KRD3DConversionOptions options{1, counts, 5, 0, 0, &map};
  KRError err{};
  char* out = nullptr;
  Conversion c;
  c.ok = KRConvertShaderString_OpenGLARBfp_to_D3DPS_(program, shaderClass, &out, &options, &err);
  c.code = err.code;
  if (out) c.text = out;
  kr_free(out);
  if (map)
    for (const auto& [name, reg] : *kiron::mapDictionary(map)) c.registers += name + "=" + reg.string() + " ";
  // The map is read before this point because the pool is released next, and the names and
  // registers have been copied out by then.
  KRErrorClear(&err);
  KRPoolRelease(pool);
  return c;
}

// slide1 and pick1 are used without a declaration, and the converter still gives them constant
// registers. The bare numbers 0.5 and 0.25 are there to be pooled, the four-part literal to get a
// register of its own.
const char* kProgram =
    "PARAM imageInfo=program.local[0];\n"
    "PARAM fcolor1={0.500000, 0.250000, 0.000000, 1.000000};\n"
    "TEMP var1, var2;\n"
    "TEMP image1;\n"
    "TEX image1, fragment.texcoord[0], texture[0], RECT;\n"
    "MUL_SAT var1, image1, 0.500000; \n"
    "CMP var2, var1, fcolor1, -0.250000; \n"
    "MAD var2.rgb, slide1.y, {1.0, 2.0, 3.0, 4.0}, pick1; \n"
    "EX2 var2.a, var1.r; \n"
    "mov oC0, var2;\n";

TEST(KRShaderConverter, WritesPixelShaderAssembly) {
  Conversion c = convert(kProgram, "ps_2_0", 1);
  ASSERT_TRUE(c.ok);
  // Named constants take c0 to c3 and literals follow. 0.5 and 0.25 share c4 as x and y, with
  // zeros filling the rest, and -0.25 reuses y with a minus sign. Temporaries are numbered as
  // declared: var1 is r0, var2 r1, image1 r2.
  EXPECT_EQ(c.text,
            "ps_2_0\n"
            "def c3, 0.500000, 0.250000, 0.000000, 1.000000\n"
            "def c4, 0.500000, 0.250000, 0.000000, 0.000000\n"
            "def c5, 1.0, 2.0, 3.0, 4.0\n"
            "dcl t0\n"
            "dcl_2d s0\n"
            "texld r2, t0, s0\n"
            "mul_sat r0, r2, c4.x\n"
            // Direct3D's cmp tests >= 0, so the two choices trade places.
            "cmp r1, r0, -c4.y, c3\n"
            "mad r1.xyz, c1.y, c5, c2\n"
            "exp r1.w, r0.x\n"
            "mov oC0, r1\n");
  EXPECT_EQ(c.registers, "imageInfo=c0 slide1=c1 pick1=c2 fcolor1=c3 ");
}

TEST(KRShaderConverter, ShaderModel3UsesInputRegisters) {
  Conversion c = convert("TEMP image2;\nTEX image2, fragment.texcoord[1], texture[1], RECT;\nmov oC0, image2;\n", "ps_3_0");
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.text, "ps_3_0\ndcl_texcoord1 v1\ndcl_2d s1\ntexld r0, v1, s1\nmov oC0, r0\n");
}

TEST(KRShaderConverter, RefusesWhatItCannotTranslate) {
  // In turn: an instruction that is not supported, a destination never declared, a literal as
  // destination, a missing operand, and a parameter without a value.
  for (const char* bad : {"TEMP var1;\nKIL var1;\n", "MOV var9, var1;\n", "TEMP var1;\nMOV 1.0, var1;\n",
                          "TEMP var1;\nADD var1, var1;\n", "PARAM x;\n"}) {
    Conversion c = convert(bad, "ps_2_0");
    EXPECT_FALSE(c.ok) << bad;
    EXPECT_NE(c.code, 0) << bad;
    EXPECT_TRUE(c.text.empty());
  }
  KRError err{};
  EXPECT_FALSE(KRConvertShaderString_OpenGLARBfp_to_D3DPS_(nullptr, "ps_2_0", nullptr, nullptr, &err));
  EXPECT_NE(err.code, 0);
  KRErrorClear(&err);
}

}  // namespace
