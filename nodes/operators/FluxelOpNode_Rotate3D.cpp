/*
 * Builds the three rows of a rotation matrix and applies them to the colour with DP3. When Z is a
 * constant, emitProgram() computes all nine entries on the CPU and writes them as literals. When Z
 * varies per pixel, it hands over to fragProgForPerPixelZRotation(), which folds the X and Y parts
 * into literals and leaves the Z products to the program. Both paths write red, green and blue
 * into one working variable, and emitProgram() finishes with the alpha or the copy back.
 */
#include "nodes/operators/FluxelOpNode_Rotate3D.h"

#include <cmath>

#include "engine/FluxelProgramDialect.h"
#include "platform/foundation/Format.h"

using foundation::format;

namespace {

// sinCos() fills this by position, cosine first, so the field order matters.
struct SinCos {
  float c, s;
};

// Cosine and sine in double precision, kept in single precision.
SinCos sinCos(float radians) { return {float(std::cos(double(radians))), float(std::sin(double(radians)))}; }

}  // namespace

const FluxelNodeClass& FluxelOpNode_Rotate3D::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Rotate3D>(
      "FluxelOpNode_Rotate3D", {.displayName = "Rotate Vector 3D",
                                .category = "Math",
                                .description = "Rotates the input color vector in 3D space.",
                                .iconName = "nodeicon_rotate3d",
                                .parameterNames = std::vector<std::string>{"X rotation", "Y rotation", "Z rotation"}});
  return k;
}

foundation::Ref<FluxelOpNode_Rotate3D> FluxelOpNode_Rotate3D::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Rotate3D>(name, kFluxelNodeType_Operator, {{"input"}}, {{"rotated vector"}});
  node->appendFloatParameter("X rotation", -180.0, 180.0, 0.0);
  node->appendFloatParameter("Y rotation", -180.0, 180.0, 0.0);
  node->appendFloatParameter("Z rotation", -180.0, 180.0, 0.0);
  return node;
}

std::optional<std::string> FluxelOpNode_Rotate3D::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  // Each row reads all three input channels, so writing red in place would spoil the green and
  // blue rows.
  const std::string w = in == out ? temp() : out;  // in place: rotate into a temporary
  const float xRot = float(paramValue(kX, 0.0)) * kDegreesToRadians;
  const float yRot = float(paramValue(kY, 0.0)) * kDegreesToRadians;
  std::string text;
  if (isPerPixel(kZ)) {
    text = fragProgForPerPixelZRotation(paramVar(kZ), w, in, xRot, yRot);
  } else {
    // With Z at 90 and X and Y at 0 the rows come to (0, −1, 0), (1, 0, 0) and (0, 0, 1), so a
    // pure red input (1, 0, 0) becomes pure green (0, 1, 0).
    const SinCos x = sinCos(xRot), y = sinCos(yRot), z = sinCos(float(paramValue(kZ, 0.0)) * kDegreesToRadians);
    const float sxsy = x.s * y.s, cxsy = x.c * y.s;
    const char *W = w.c_str(), *I = in.c_str();
    text = format("DP3 %s.r, %s, {%f, %f, %f, 0.0}; \nDP3 %s.g, %s, {%f, %f, %f, 0.0}; \n"
                  "DP3 %s.b, %s, {%f, %f, %f, 0.0}; \n",
                  W, I, double(y.c * z.c), double(-y.c * z.s), double(y.s),  //
                  W, I, double(x.c * z.s + sxsy * z.c), double(x.c * z.c - sxsy * z.s), double(-x.s * y.c),  //
                  W, I, double(x.s * z.s - cxsy * z.c), double(x.s * z.c + cxsy * z.s), double(x.c * y.c));
  }
  if (w == out) return text + format("MOV %s.a, %s.a;\n", out.c_str(), in.c_str());
  // In place, only .rgb is copied back: the output variable still holds the input's alpha.
  return text + format("MOV %s.rgb, %s;\n", out.c_str(), w.c_str());
}

// w must differ from the input, as arranged by emitProgram(), which also deals with the alpha. The
// angle z is in degrees, while xRot and yRot are already radians.
std::string FluxelOpNode_Rotate3D::fragProgForPerPixelZRotation(const std::string& z, const std::string& w,
                                                               const std::string& in, float xRot, float yRot) {
  // A keeps the angle, cosine and sine through all three rows. B is rebuilt for each row, and its
  // .w is free as scratch because DP3 reads only x, y and z.
  const std::string a = freshTemp(), b = freshTemp();
  const std::string aw = a + ".w", ax = a + ".x", ay = a + ".y";
  const char *B = b.c_str(), *W = w.c_str(), *I = in.c_str(), *AX = ax.c_str(), *AY = ay.c_str();
  const uint32_t dialect = owner() ? owner()->outputDialect() : 0;
  std::string text;
  // Angle, cosine and sine into A.w, A.x, A.y (the Direct3D classes up to
  // 1278 take both from one SINCOS).
  if (dialect < kFluxelProgramDialect_D3D_ps_2_0 || dialect >= 1279) {
    // Twelve decimals matter here: plain %f would print the factor as 0.017453 and turn 180
    // degrees into 3.14154 radians.
    text = format("MUL %s, %s, %.12f;\nCOS %s, %s;\nSIN %s, %s;\n", aw.c_str(), z.c_str(), double(kDegreesToRadians),
                  AX, aw.c_str(), AY, aw.c_str());
  } else {
    const std::string t = freshTemp();
    text = format("MUL %s, %s, %.12f;\nSINCOS %s.xy, %s;\nMOV %s, %s.y;\nMOV %s, %s.x;\n", aw.c_str(), z.c_str(),
                  double(kDegreesToRadians), t.c_str(), aw.c_str(), AX, t.c_str(), AY, t.c_str());
  }
  const SinCos x = sinCos(xRot), y = sinCos(yRot);
  const float sxsy = x.s * y.s, cxsy = x.c * y.s;
  // Red row: cy·cz, −cy·sz, sy.
  text += format("MUL %s.x, %s, %f;\n", B, AX, double(y.c)) + format("MUL %s.y, %s, %f;\n", B, AY, double(-y.c)) +
          format("MOV %s.z, %f;\n", B, double(y.s)) + format("MOV %s.w, %f;\n", B, 0.0) +
          format("DP3 %s.r, %s, %s;\n", W, I, B);
  // Green row: cx·sz + sx·sy·cz, cx·cz − sx·sy·sz, −sx·cy.
  if (sxsy != 0.0f) {
    // B.w holds the sine·sine product until the following MAD adds it to the cosine part, first
    // for x and then for y. The two MADs must each come directly after their own MUL, since B.w is
    // reused.
    text += format("MUL %s.w, %s, %f;\n", B, AX, double(sxsy)) + format("MAD %s.x, %s, %f, %s.w;\n", B, AY, double(x.c), B) +
            format("MUL %s.w, %s, %f;\n", B, AY, double(-sxsy)) + format("MAD %s.y, %s, %f, %s.w;\n", B, AX, double(x.c), B) +
            format("MOV %s.w, 0.0;\n", B);
  } else {
    // With sx·sy equal to 0 the second terms vanish, so two MULs replace the MUL and MAD pairs.
    text += format("MUL %s.x, %s, %f;\n", B, AY, double(x.c)) + format("MUL %s.y, %s, %f;\n", B, AX, double(x.c));
  }
  const float greenZ = -x.s * y.c;
  // B.z still holds sy from the red row. The MOV can be left out only if that value and the new
  // one are both 0; with X at 0 and Y at 30 it is needed to bring 0.5 back to 0.
  if (!(y.s == 0.0f && greenZ == 0.0f)) text += format("MOV %s.z, %f;\n", B, double(greenZ));
  text += format("DP3 %s.g, %s, %s;\n", W, I, B);
  // Blue row: sx·sz − cx·sy·cz, sx·cz + cx·sy·sz, cx·cy.
  if (cxsy != 0.0f) {
    text += format("MUL %s.w, %s, %f;\n", B, AX, double(-cxsy)) + format("MAD %s.x, %s, %f, %s.w;\n", B, AY, double(x.s), B) +
            format("MUL %s.w, %s, %f;\n", B, AY, double(cxsy)) + format("MAD %s.y, %s, %f, %s.w;\n", B, AX, double(x.s), B) +
            format("MOV %s.w, 0.0;\n", B);
  } else {
    // As in the green row, x and y must be rewritten even in this short form, because B still
    // holds the green row's values.
    text += format("MUL %s.x, %s, %f;\n", B, AY, double(x.s)) + format("MUL %s.y, %s, %f;\n", B, AX, double(x.s));
  }
  text += format("MOV %s.z, %f;\n", B, double(x.c * y.c)) + format("DP3 %s.b, %s, %s;\n", W, I, B);
  return text;
}
