// D3DAssemblyWriter: ARB fragment-program text to Direct3D pixel-shader assembly.
//
// Input is the Direct3D-bound form of a generated program: PARAM and TEMP
// declarations, ARB instructions, and a final "mov oC0, v;". Output is
// assembly for "ps_2_0", "ps_2_a" or "ps_3_0":
//
//     ps_2_0                               constant registers: c0 imageInfo,
//     def c4, 0.500000, 1.000000, ...      then slide1/slide2 and pick1..m in
//     dcl t0.xy                            the order the renderer fills them,
//     dcl_2d s0                            then colour vectors, then the pool
//     texld r2, t0, s0                     of literal numbers (four to a
//     mul r0, r2, c4.x                     register, read with a replicating
//     mov oC0, r0                          swizzle), then inline vectors
//
// ARB's CMP (a < 0 ? b : c) becomes cmp with the last two operands swapped
// (Direct3D tests a >= 0), EX2/LG2 become exp/log, "_SAT" becomes "_sat", and
// r/g/b/a swizzles become x/y/z/w. The register map names every constant
// register it assigned ("imageInfo" -> "c0", "slide1" -> "c1", ...), so a host
// knows where to put its values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class D3DAssemblyWriter {
 public:
  // `activePickers` is the number of colour-picker slots the program reads.
  D3DAssemblyWriter(std::string shaderClass, int activePickers);

  // Translates the program; false with `error()` set when it cannot.
  bool convert(const std::string& program);

  const std::string& assembly() const { return assembly_; }
  const foundation::Dictionary& registerMap() const { return registerMap_; }
  const std::string& error() const { return error_; }

 private:
  bool instruction(const std::string& opcode, const std::vector<std::string>& args);
  bool operand(const std::string& text, bool destination, std::string& out);
  std::string literalRegister(const std::string& number);
  std::string constantRegister(const std::string& name);
  std::string textureCoordinate(int set);
  bool fail(const std::string& message);

  std::string shaderClass_;
  bool shaderModel3_;
  int activePickers_;
  std::map<std::string, std::string> temporaries_;  // ARB name -> r%i
  std::map<std::string, std::string> constants_;    // ARB name -> c%i
  std::vector<std::string> definitions_;            // "def" lines
  std::vector<std::string> literals_;               // pooled literal texts
  std::map<std::string, size_t> literalIndex_;      // literal text -> index in literals_
  std::map<std::string, std::string> vectorConstants_;  // "{...}" text -> c%i
  std::vector<std::string> vectorDefinitions_;
  std::map<int, bool> texCoordSets_;
  std::map<int, bool> samplers_;
  int nextConstant_ = 0;
  int literalBase_ = -1;
  std::vector<std::string> body_;
  std::string assembly_;
  foundation::Dictionary registerMap_;
  std::string error_;
};
