/*
 * Emits branch-free program text that turns HSV into RGB, with hue counted in sextants from 0 to
 * 6. All six sextant colours are computed for each pixel, then a chain of CMPs picks one by hue,
 * and a last CMP replaces it by grey at low saturation. The input is read until the end, so the
 * result is built in a variable other than the input.
 */
#include "nodes/operators/FluxelOpNode_HSVtoRGB.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_HSVtoRGB::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_HSVtoRGB>(
      "FluxelOpNode_HSVtoRGB", {.displayName = "HSV to RGB",
                                .category = "Colorspace",
                                .description = "Converts Hue / Saturation / Value input to RGB colorspace.",
                                .iconName = "nodeicon_fromhsv"});
  return k;
}

foundation::Ref<FluxelOpNode_HSVtoRGB> FluxelOpNode_HSVtoRGB::create(const std::string& name, FluxelTree*) {
  return build<FluxelOpNode_HSVtoRGB>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
}

std::string FluxelOpNode_HSVtoRGB::emitColourProgram(const std::string& out, const std::string& in) {
  const std::string o = outOrTemp(out, in);
  const std::string t0 = freshTemp(), t1 = freshTemp(), t2 = freshTemp();
  std::string c[6];
  // Sextant 0 can reuse t1: the fraction held there is last read before the first sextant colour
  // is written.
  c[0] = t1;
  for (int i = 1; i < 6; ++i) c[i] = freshTemp();
  // f = frac(h) into t1.x; t2 = (p, q, t, v).
  std::string text = Template::fill(
      "FRC %@.x, %@.x; \nSUB %@.x, 1.0, %@.y; \nMUL %@.x, %@.x, %@.z; \nMUL %@.x, %@.y, %@.x; \n"
      "SUB %@.x, 1.0, %@.x; \nMUL %@.y, %@.x, %@.z; \nSUB %@.x, 1.0, %@.x; \nMUL %@.x, %@.x, %@.y; \n"
      "SUB %@.x, 1.0, %@.x; \nMUL %@.z, %@.x, %@.z; \nMOV %@.w, %@.z; \n",
      {t1, in, t0, in, t2, t0, in, t0, in, t1, t0, t0, t2, t0, in, t0, t1, t0, t0, in, t0, t0, t2, t0, in, t2, in});
  // The colour of each sextant, from the components of t2 (p x, q y, t z, v w).
  static const char kSextants[6][4] = {"wzx", "ywx", "xwz", "xyw", "zxw", "wxy"};
  for (int s = 0; s < 6; ++s) {
    auto comp = [&](int i) { return t2 + "." + kSextants[s][i]; };
    text += Template::fill("MOV %@.r, %@;\nMOV %@.g, %@;\nMOV %@.b, %@;\nMOV %@.a, %@;\n",
                           {c[s], comp(0), c[s], comp(1), c[s], comp(2), c[s], "1.0"});
  }
  // CMP takes its second operand where the first is negative, so each later test keeps the pick or
  // moves it on: h = 2.5 picks c[1] at h − 1, then c[2] at h − 2, and keeps that from h − 3 on.
  text += Template::fill(
      "SUB %@.x, %@.x, 1.0; \nCMP %@, %@.x, %@, %@; \nSUB %@.x, %@.x, 2.0; \nCMP %@, %@.x, %@, %@; \n"
      "SUB %@.x, %@.x, 3.0; \nCMP %@, %@.x, %@, %@; \nSUB %@.x, %@.x, 4.0; \nCMP %@, %@.x, %@, %@; \n"
      "SUB %@.x, %@.x, 5.0; \nCMP %@, %@.x, %@, %@; \nSUB %@, %@.y, 0.00001; \nCMP %@, %@, %@.z, %@; \n",
      {t0, in, o, t0, c[0], c[1], t0, in, o, t0, o, c[2], t0, in, o, t0, o, c[3], t0, in, o, t0, o, c[4],
       t0, in, o, t0, o, c[5], t0, in, o, t0, in, o});
  // The sextant colours (alpha 1.0) and the grey CMP (alpha V) have both written alpha, so the
  // input's is restored after them.
  text += Template::fill("MOV %@.a, %@.a;\n", {o, in});
  // Computed beside the input: copied into it (it is the output) last.
  if (o != out) text += Template::fill("MOV %@, %@; \n", {in, o});
  return text;
}
