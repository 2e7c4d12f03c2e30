/*
 * Turns hue, saturation and value settings into one 4x4 matrix on the CPU and writes program text
 * that applies it with three dot products. colourMatrix() multiplies the saturation, hue and value
 * steps together, rowTexts() transposes the result into literals, and emitProgram() wraps them in
 * the optional square and square root, the clip and the opacity mix. A per-pixel Value cannot be
 * part of the matrix, so colourMatrix() leaves it out and emitProgram() scales each row by it
 * instead; the two tests of isPerPixel(kValue) must agree.
 */
#include "nodes/operators/FluxelOpNode_AdjustHSV.h"

#include <cmath>
#include <cstring>

#include "nodes/operators/FluxelToneProgramText.h"
#include "platform/kiron/KRMatrix.h"

using tonetext::fill;
using tonetext::number;

namespace {

using Matrix = std::array<float, 16>;

constexpr float kLumR = 0.3086f, kLumG = 0.6094f, kLumB = 0.0820f;
constexpr double kPi = 3.141592653589793;
constexpr double kDegrees = 180.0;
// 1/√2, √(2/3) and 1/√3 as the single-precision bit patterns 3F3504F3, 3F5105EC, 3F13CD3A.
constexpr float kR = 0.70710677f, kQ = 0.8164966f, kP = 0.57735026f;

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// m ← m · f
void postMultiply(Matrix& m, const Matrix& f) { matrixmult(f.data(), m.data(), m.data()); }

Matrix saturationMatrix(double s) {
  const double w[3] = {double(kLumR), double(kLumG), double(kLumB)};
  Matrix m = identity();
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) m[size_t(4 * k + c)] = float(w[k] * (1.0 - s) + (c == k ? s : 0.0));
  return m;
}

Matrix hueMatrix(double hue) {
  Matrix h = identity();
  // These two rotations turn the grey axis onto z: (1, 1, 1) becomes (0, 0, √3).
  postMultiply(h, {1, 0, 0, 0, 0, kR, kR, 0, 0, -kR, kR, 0, 0, 0, 0, 1});
  postMultiply(h, {kQ, 0, kP, 0, 0, 1, 0, 0, -kP, 0, kQ, 0, 0, 0, 0, 1});
  // The luminance weights, carried through the same rotations. The shear below makes the new z
  // equal to luminance divided by uz, so a turn around z cannot alter luminance.
  const float ux = kLumR * h[0] + kLumG * h[4] + kLumB * h[8] + h[12];
  const float uy = kLumR * h[1] + kLumG * h[5] + kLumB * h[9] + h[13];
  const float uz = kLumR * h[2] + kLumG * h[6] + kLumB * h[10] + h[14];
  const float zx = ux / uz, zy = uy / uz;
  postMultiply(h, {1, 0, zx, 0, 0, 1, zy, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const double angle = hue * kPi / kDegrees;
  const float cs = float(std::cos(angle)), sn = float(std::sin(angle));
  postMultiply(h, {cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // The shear and both rotations are undone in reverse order; any other order would not lead back
  // to RGB axes.
  postMultiply(h, {1, 0, -zx, 0, 0, 1, -zy, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  postMultiply(h, {kQ, 0, -kP, 0, 0, 1, 0, 0, kP, 0, kQ, 0, 0, 0, 0, 1});
  postMultiply(h, {1, 0, 0, 0, 0, kR, -kR, 0, 0, kR, kR, 0, 0, 0, 0, 1});
  return h;
}

}  // namespace

void matrixmult(const float* a, const float* b, float* out) {
  // The product is collected in tmp because postMultiply() passes the same array as b and out.
  float tmp[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += b[4 * i + k] * a[4 * k + j];
      tmp[4 * i + j] = sum;
    }
  std::memcpy(out, tmp, sizeof tmp);
}

const FluxelNodeClass& FluxelOpNode_AdjustHSV::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_AdjustHSV>(
      "FluxelOpNode_AdjustHSV",
      {.displayName = "Adjust HSV",
       .category = "Image",
       .description = "Adjust an input image using Hue/Saturation/Value controls. (Note: only Value can be driven by "
                      "a slider.)",
       .iconName = "nodeicon_adjusthsv",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Effect opacity", "Hue", "Saturation", "Value",
                                                  "Input is in linear colorspace"}});
  return k;
}

foundation::Ref<FluxelOpNode_AdjustHSV> FluxelOpNode_AdjustHSV::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_AdjustHSV>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendClipParameter();
  node->appendOpacityParameter();
  node->appendFloatParameter("Hue", -180, 180, 0);
  node->appendFloatParameter("Saturation", 0, 2, 1);
  node->appendFloatParameter("Value", 0, 2, 1);
  node->appendBooleanParameter("Input is in linear colorspace", false);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_AdjustHSV::decideNoop() {
  if (!connected(0)) return noop();
  // A driven Value may differ from 1 at any pixel, and clipping changes colours outside 0 to 1
  // even at neutral settings, so neither case can pass the input through.
  if (isDriven(kValue) || clipEnabled()) return notNoop();
  if (paramValue(kHue, 0) == 0.0 && paramValue(kSaturation, 1) == 1.0 && paramValue(kValue, 1) == 1.0)
    return noop(port(0));
  return notNoop();
}

std::array<float, 16> FluxelOpNode_AdjustHSV::colourMatrix() const {
  Matrix m = saturationMatrix(paramValue(kSaturation, 1));
  const double hue = paramValue(kHue, 0);
  if (std::fabs(hue) > 0.0001) postMultiply(m, hueMatrix(hue));
  if (!isPerPixel(kValue)) {
    const float v = float(paramValue(kValue, 1));
    postMultiply(m, {v, 0, 0, 0, 0, v, 0, 0, 0, 0, v, 0, 0, 0, 0, 1});
  }
  return m;
}

std::array<std::string, 3> FluxelOpNode_AdjustHSV::rowTexts() const {
  const Matrix m = colourMatrix();
  double d[16];
  for (int i = 0; i < 16; ++i) d[i] = double(m[size_t(i)]);
  // The matrix is meant for row vectors, so an output channel is a column. After the transpose
  // each column lies in four consecutive entries, ready to be a DP3 operand.
  KR4x4MatrixTranspose(d, d);
  std::array<std::string, 3> rows;
  for (int r = 0; r < 3; ++r)
    rows[size_t(r)] = "{" + number(d[4 * r]) + ", " + number(d[4 * r + 1]) + ", " + number(d[4 * r + 2]) + ", 0.0}";
  return rows;
}

std::optional<std::string> FluxelOpNode_AdjustHSV::emitProgram() {
  const std::string out = outVar(), in = inVar(0), s = sat();
  if (!sourceIsColour(0)) return fill("MOV %@, %@;\n", {out, in});
  const std::array<std::string, 3> rows = rowTexts();
  const double o = paramValue(kOpacity, 1);
  // The rows may go straight into the output only if nothing reads the input afterwards. With out
  // equal to in and a linear input, writing red first would feed the new red into the green and
  // blue rows; the opacity mix also needs the old colour.
  const bool direct = !clipEnabled() && std::fabs(o - 1.0) <= 0.0001 && out != in;
  const std::string w = direct ? out : temp();
  const bool linear = boolParam(kLinear);
  // The squared input goes to a temporary of its own, so every row reads the
  // unchanged colour (the rows are written into w one channel at a time).
  const std::string src = linear ? in : freshTemp();
  // Squaring and the later square root put the gain in between: with Value 2, an input of 0.5 goes
  // 0.25, 0.5, 0.7071, while a linear input of 0.5 goes directly to 1.0.
  std::string text = linear ? std::string()
                            : fill("POW_SAT %@.r, %@.r, 2.000; \nPOW_SAT %@.g, %@.g, 2.000; \nPOW_SAT %@.b, %@.b, 2.000; \n",
                                   {src, in, src, in, src, in});
  if (isPerPixel(kValue)) {
    // One temporary is enough for the three scaled rows, since each is used by its dot product
    // before the next overwrites it.
    const std::string f = freshTemp(), vv = valueText(kValue, 1);
    static const char* const kChannels[3] = {"r", "g", "b"};
    for (int c = 0; c < 3; ++c)
      text += fill("MUL %@, %@, %@; \nDP3_SAT %@.", {f, rows[size_t(c)], vv, w}) + kChannels[c] +
              fill(", %@, %@; \n", {src, f});
  } else {
    text += fill("DP3_SAT %@.r, %@, %@; \nDP3_SAT %@.g, %@, %@; \nDP3_SAT %@.b, %@, %@; \n",
                 {w, src, rows[0], w, src, rows[1], w, src, rows[2]});
  }
  if (!linear)
    text += fill("POW_SAT %@.r, %@.r, 0.500; \nPOW_SAT %@.g, %@.g, 0.500; \nPOW_SAT %@.b, %@.b, 0.500; \n", {w, w, w, w, w, w});
  if (direct) return text + fill("MOV %@.a, 1.0; \n", {out});
  if (std::fabs(o - 1.0) <= 0.0001) text += fill("MOV%@ %@.rgb, %@; \n", {s, out, w});
  else text += fill("LRP%@ %@.rgb, %@, %@, %@; \n", {s, out, number(o), w, in});
  // Written into a variable of its own, the output keeps the input's alpha.
  if (out != in) text += fill("MOV %@.a, %@.a; \n", {out, in});
  return text;
}
