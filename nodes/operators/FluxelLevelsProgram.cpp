// Program text of the Levels node: the constant form (levels written as
// literals, combined on the CPU) and the per-pixel form (some level driven).
#include <cmath>

#include "nodes/operators/FluxelOpNode_Levels.h"
#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::dotted;
using tonetext::fill;
using tonetext::number;

// One generation's text of one Levels node.
struct FluxelOpNode_Levels::Program {
  FluxelOpNode_Levels& node;
  // text grows stage by stage, and src names the register the next stage has to read: first the
  // input, later a temporary or out.
  std::string out, in, s, mask, text, src;
  bool affectAlpha = false, colourPort = false;
  double inB = 0, inW = 1, outB = 0, outW = 1, op = 1;
  double exponent = 1, si = 1, range = 1;  // e', 1/(inW − inB), outW − outB

  explicit Program(FluxelOpNode_Levels& n) : node(n) {
    out = node.outVar();
    in = node.inVar(0);
    s = node.sat();
    affectAlpha = node.boolParam(kAffectAlpha) && !dotted(out) && !dotted(in);
    // The mask limits writes to .rgb when alpha is to be kept; emitProgram() then copies the
    // input's alpha. A dotted name takes no further mask, so it stays empty there.
    mask = !dotted(out) && !dotted(in) && !affectAlpha ? ".rgb" : "";
    colourPort = node.inputs()[0]->type() == kFluxelPortDataType_Color;
    inB = node.paramValue(kInBlack, 0), inW = node.paramValue(kInWhite, 1);
    outB = node.paramValue(kOutBlack, 0), outW = node.paramValue(kOutWhite, 1);
    op = node.paramValue(kOpacity, 1);
    // A gamma driven by a constant node is its value (1/0 reads as the largest float).
    const double g = node.paramValue(kGamma, 1);
    // The exponent is the reciprocal of gamma, so gamma 2 gives 0.5. An undriven gamma of 0 or a
    // non-finite one is replaced by 0.00001, and the line below lifts negative or tiny results to
    // 0.00001.
    const double e = node.isDriven(kGamma) ? 1.0 / g : 1.0 / (g == 0.0 || !std::isfinite(g) ? 0.00001 : g);
    exponent = std::max(e, 0.00001);
    // Equal input levels give a factor of 0 instead of dividing by zero.
    si = inW - inB == 0.0 ? 0.0 : 1.0 / (inW - inB);
    range = outW - outB;
    src = in;
  }

  // A level driven per pixel is named by its register, any other is written as a literal, so the
  // same templates serve both.
  std::string levelText(int index, double value) const {
    return node.perPixel(index) ? node.paramVar(index) : number(value);
  }
  std::string om() const { return out + mask; }
  void gamma(const std::string& from) {
    if (colourPort) appendGammaStr(text, out, from, affectAlpha, float(exponent));
    else text += fill("POW_SAT %@%@, %@, %f; \n", {out, mask, from, number(exponent)});
    src = out;
  }

  void constantForm();
  void inputRangePerPixel();
  void gammaPerPixel();
  void outputRangePerPixel();
  void perPixelForm();
};

void FluxelOpNode_Levels::Program::constantForm() {
  // Gamma is not linear, so with one present the input range must be applied before it and the
  // output range after it, as separate instructions.
  if (exponent != 1.0) {
    // src moves to out only together with an emitted instruction; if both are skipped, gamma reads
    // the input directly. For levels 0.2 and 0.7, a value of 0.45 becomes 0.25 and then 0.5.
    if (si != 1.0 && inB != 0.0) text += fill("SUB %@%@, %@, %f;\n", {out, mask, in, number(inB)}), src = out;
    if (si != 1.0) text += fill("MUL %@%@, %@, %f;\n", {out, mask, src, number(si)}), src = out;
    gamma(src);
    if (range != 1.0 && outB == 0.0) text += fill("MUL%@ %@%@, %@, %f;\n", {s, out, mask, out, number(range)});
    else if (range != 1.0) text += fill("MAD%@ %@%@, %@, %f, %f;\n", {s, out, mask, out, number(range), number(outB)});
    return;
  }
  const char* mad = "MAD%@ %@%@, %@, %f, %f;\n";
  if (range == 1.0 && inB == 0.0) text += fill("MUL%@ %@%@, %@, %f;\n", {s, out, mask, in, number(si)});
  else if (range == 1.0) text += fill(mad, {s, out, mask, in, number(si), number(-inB * si)});
  else if (si == 1.0) text += fill(mad, {s, out, mask, in, number(range), number(outB)});
  else {
    // Both ranges fold into one multiply and add. Input 0.2 to 0.7 and output 0.5 to 0.75 give k =
    // 2 * 0.25 = 0.5 and an offset of 0.5 - 0.2 * 0.5 = 0.4, so 0.2 maps to 0.5 and 0.7 to 0.75.
    const float k = float(si * range);
    text += fill(mad, {s, out, mask, in, number(k), number(float(outB - inB * k))});
  }
}

void FluxelOpNode_Levels::Program::inputRangePerPixel() {
  const std::string B = levelText(kInBlack, inB), W = levelText(kInWhite, inW);
  if (!node.perPixel(kInBlack) && !node.perPixel(kInWhite)) {
    if (si != 1.0) {
      const std::string t = node.temp();
      text += fill("MAD%@ %@, %@, %f, %f;\n", {s, t, in, number(si), number(-inB * si)});
      src = t;
    }
    return;
  }
  const std::string t = node.temp();
  // With a constant black of 0 the remap is just a division by white. RCP handles one component
  // and repeats its result, so a colour driver needs one RCP per channel.
  if (!node.perPixel(kInBlack) && inB == 0.0) {
    if (node.drivenByColour(kInWhite))
      text += fill("RCP %@.r, %@.r;\nRCP %@.g, %@.g;\nRCP %@.b, %@.b;\nRCP %@.a, %@.a;\nMUL%@ %@%@, %@, %@;\n",
                   {t, W, t, W, t, W, t, W, s, out, mask, in, t});
    else
      text += fill("RCP %@.rgba, %@;\nMUL%@ %@%@, %@, %@;\n", {t, W, s, out, mask, in, t});
  } else {
    // Computes in * r - B * r with r = 1 / (W - B). t2 takes B * r before t is overwritten with in
    // * r, so these two steps can't be swapped. With B 0.2, W 0.7 and an input of 0.45, r is 2 and
    // the result 0.9 - 0.4 = 0.5.
    const std::string t2 = node.freshTemp();
    if (node.drivenByColour(kInBlack) || node.drivenByColour(kInWhite))
      text += fill("SUB %@, %@, %@;\nRCP %@.r, %@.r;\nRCP %@.g, %@.g;\nRCP %@.b, %@.b;\nRCP %@.a, %@.a;\n"
                   "MUL %@, %@, %@;\nMUL %@, %@, %@;\nSUB%@ %@%@, %@, %@;\n",
                   {t, W, B, t, t, t, t, t, t, t, t, t2, B, t, t, in, t, s, out, mask, t, t2});
    else
      text += fill("SUB %@.a, %@, %@;\nRCP %@.rgba, %@.a;\nMUL %@, %@, %@;\nMUL %@, %@, %@;\nSUB%@ %@%@, %@, %@;\n",
                   {t, W, B, t, t, t2, B, t, t, in, t, s, out, mask, t, t2});
  }
  src = out;
}

void FluxelOpNode_Levels::Program::gammaPerPixel() {
  if (!node.perPixel(kGamma)) {
    if (exponent != 1.0) gamma(src);
    return;
  }
  const std::string G = node.paramVar(kGamma), x = node.freshTemp();
  const bool colourDriver = node.drivenByColour(kGamma);
  if (colourDriver) text += fill("RCP %@.r, %@.r;\nRCP %@.g, %@.g;\nRCP %@.b, %@.b;\nRCP %@.a, %@.a;\n", {x, G, x, G, x, G, x, G});
  else text += fill("RCP %@.x, %@;\n", {x, G});
  // POW needs a base that is not negative, so values below 0 are raised to 0 first.
  text += fill("MAX %@, %@, 0.0;\n", {out, src});
  if (!colourPort) {
    // A single channel takes the reciprocal of the driver's first channel.
    text += fill("POW_SAT %@, %@, %@.%@; \n", {out, out, x, colourDriver ? "r" : "x"});
  } else {
    // POW also yields a single scalar, hence one instruction per channel; alpha gets one only when
    // it is affected. A colour driver gives each channel its own exponent, a scalar driver shares
    // x.x.
    static const char* const kChannels[4] = {"r", "g", "b", "a"};
    for (int c = 0; c < (affectAlpha ? 4 : 3); ++c) {
      const std::string ch = kChannels[c];
      text += fill("POW_SAT %@.%@, %@.%@, %@.%@; \n", {out, ch, out, ch, x, colourDriver ? ch : "x"});
    }
  }
  src = out;
}

void FluxelOpNode_Levels::Program::outputRangePerPixel() {
  const char* mad = "MAD%@ %@%@, %@, %@, %@; \n";
  if (!node.perPixel(kOutBlack) && !node.perPixel(kOutWhite)) {
    // A range of 1 emits nothing here, so an earlier stage must already have written out.
    if (range != 1.0) text += fill("MAD%@ %@%@, %@, %f, %f; \n", {s, out, mask, src, number(range), number(outB)});
    return;
  }
  const std::string Bo = levelText(kOutBlack, outB), Wo = levelText(kOutWhite, outW);
  // With a constant output black of 0 the range equals output white, which saves the subtraction.
  // Otherwise t3 holds the range: levels 0.1 and 0.6 turn 0.5 into 0.5 * 0.5 + 0.1 = 0.35.
  if (!node.perPixel(kOutBlack) && outB == 0.0) {
    text += fill(mad, {s, out, mask, src, Wo, Bo});
  } else {
    const std::string t3 = node.freshTemp();
    text += fill("SUB%@ %@, %@, %@;\n", {s, t3, Wo, Bo}) + fill(mad, {s, out, mask, src, t3, Bo});
  }
}

void FluxelOpNode_Levels::Program::perPixelForm() {
  inputRangePerPixel();
  gammaPerPixel();
  outputRangePerPixel();
}

std::optional<std::string> FluxelOpNode_Levels::emitProgram() {
  Program p(*this);
  // Undriven levels with equal input and output ranges and no gamma cancel out, so one MOV
  // replaces the stages. Opacity is not read on this path.
  if (!isDriven(kInBlack) && !isDriven(kInWhite) && !isDriven(kGamma) && !isDriven(kOutBlack) && !isDriven(kOutWhite) &&
      p.exponent == 1.0 && p.inB == p.outB && p.inW == p.outW && paramValue(kGamma, 1) == 1.0)
    return fill("MOV%@ %@, %@; \n", {p.s, p.out, p.in});
  const bool mixing = p.op != 1.0 || perPixel(kOpacity);
  std::string saved;
  // When computing in place, the level stages overwrite the input that the final LRP still needs,
  // so it is saved before any of them.
  if (mixing && p.out == p.in) {
    saved = freshTemp();
    p.text += fill("MOV %@, %@;\n", {saved, p.in});
  }
  if (anyLevelPerPixel()) p.perPixelForm();
  else p.constantForm();
  if (!dotted(p.out) && !dotted(p.in) && !p.affectAlpha && p.out != p.in) p.text += fill("MOV %@.a, %@.a;\n", {p.out, p.in});
  if (mixing) {
    const std::string o = perPixel(kOpacity) ? paramVar(kOpacity) : number(p.op);
    // LRP weighs the levelled value by opacity and the original by the rest: opacity 0.25 with 0.8
    // over 0.4 gives 0.2 + 0.3 = 0.5.
    p.text += fill("LRP %@, %@, %@, %@;\n", {p.out, o, p.out, saved.empty() ? p.in : saved});
  }
  return p.text;
}
