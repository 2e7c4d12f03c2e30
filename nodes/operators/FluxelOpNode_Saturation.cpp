/*
 * Emits three dot products whose weights mix the colour's luma with the original channel.
 * decideNoop() settles the cases where nothing would change, and emitProgram() copies a scalar or
 * chooses between two builders. constantText() does the mixing arithmetic on the CPU and emits
 * finished rows, while perPixelText() emits instructions that derive the rows from the driven
 * saturation. Each builder has a separate form for an output that shares the input's variable.
 */
#include "nodes/operators/FluxelOpNode_Saturation.h"

#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::fill;
using tonetext::number;

const FluxelNodeClass& FluxelOpNode_Saturation::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Saturation>(
      "FluxelOpNode_Saturation",
      {.displayName = "Saturation",
       .category = "Image",
       .description = "Adjust image saturation.",
       .iconName = "nodeicon_saturation",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Conversion function", "Saturation"}});
  return k;
}

// The parameters must be appended in the order of kClip, kConversion and kSaturation, since the
// other methods find them by those indices.
foundation::Ref<FluxelOpNode_Saturation> FluxelOpNode_Saturation::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Saturation>(name, kFluxelNodeType_Operator, {{"input"}}, {{"output"}});
  node->appendClipParameter();
  node->appendPopupParameter("Conversion function", {"Rec. 709 (HD)", "Rec. 601 (SD)"}, 0);
  node->appendFloatParameter("Saturation", -1, 2, 1);
  return node;
}

FluxelOpNode_Saturation::Weights FluxelOpNode_Saturation::weights() const {
  // The single-precision constants, used in double precision; [0] is Rec. 601.
  static const Weights kTable[2] = {{double(0.299f), double(0.587f), double(0.114f)},
                                    {double(0.2126f), double(0.7152f), double(0.0722f)}};
  // The popup and the table run in opposite orders: item 0 (Rec. 709) reads entry 1, and any other
  // item reads entry 0.
  return kTable[popupIndex(kConversion) == 0 ? 1 : 0];
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Saturation::decideNoop() {
  if (!connected(0)) return noop(port(0));
  // A saturation of 1 leaves a colour unchanged, but with clipping on the node still has work to
  // do.
  if (!isPerPixel(kSaturation) && paramValue(kSaturation, 1) == 1.0 && !clipEnabled() && sourceIsColour(0))
    return noop(port(0));
  return notNoop();
}

std::optional<std::string> FluxelOpNode_Saturation::emitProgram() {
  // A scalar has no saturation to change: a plain copy.
  if (!sourceIsColour(0)) return fill("MOV%@ %@, %@; \n", {sat(), outVar(), inVar(0)});
  return isPerPixel(kSaturation) ? perPixelText() : constantText();
}

std::string FluxelOpNode_Saturation::perPixelText() {
  const std::string out = outVar(), in = inVar(0), s = sat(), vs = valueText(kSaturation, 1);
  const Weights w = weights();
  const std::string wR = number(w.r), wG = number(w.g), wB = number(w.b);
  // t.rgb keeps (1 − s) times the weights for the whole program. f starts each row as a copy of it
  // and gets s added to one channel, so it has to be reloaded from t before the next row.
  const std::string t = temp(), f = freshTemp();
  // In place, the new red waits in t.a and the new green in f.a until blue, the last row to read
  // the input, is done. The .rgb masks on the reloads of f protect the parked green.
  if (out == in)
    return fill("SUB %@.rgb, 1.0, %@; \nMUL %@.rgb, %@, {%f, %f, %f, 1.0}; \nMOV %@, %@; \nADD %@.r, %@, %@; \n"
                "DP3 %@.a, %@, %@; \nMOV %@.rgb, %@; \nADD %@.g, %@, %@; \nDP3 %@.a, %@, %@; \nMOV %@.rgb, %@; \n"
                "ADD %@.b, %@, %@; \nDP3%@ %@.b, %@, %@; \nMOV%@ %@.r, %@.a; \nMOV%@ %@.g, %@.a; \nMOV %@.a, %@.a; \n",
                {t, vs, t, t, wR, wG, wB, f, t, f, f, vs, t, in, f, f, t, f, f, vs, f, in, f, f, t, f, f, vs, s, out, in,
                 f, s, out, t, s, out, f, out, in});
  return fill("SUB %@.rgb, 1.0, %@; \nMUL %@.rgb, %@, {%f, %f, %f, 1.0}; \nMOV %@, %@; \nADD %@.r, %@, %@; \n"
              "DP3%@ %@.r, %@, %@; \nMOV %@, %@; \nADD %@.g, %@, %@; \nDP3%@ %@.g, %@, %@; \nMOV %@, %@; \n"
              "ADD %@.b, %@, %@; \nDP3%@ %@.b, %@, %@; \nMOV %@.a, %@.a; \n",
              {t, vs, t, t, wR, wG, wB, f, t, f, f, vs, s, out, in, f, f, t, f, f, vs, s, out, in, f, f, t, f, f, vs, s,
               out, in, f, out, in});
}

std::string FluxelOpNode_Saturation::constantText() {
  const std::string out = outVar(), in = inVar(0), s = sat();
  const float sv = float(paramValue(kSaturation, 1));
  // At a saturation of 1 the rows would be the identity, so the clip alone is emitted.
  if (clipEnabled() && sv == 1.0f) return fill("MOV_SAT %@, %@; \n", {out, in});
  const Weights w = weights();
  // For a saturation of 0.5 with Rec. 709, k is 0.5 and the scaled weights are 0.1063, 0.3576 and
  // 0.0361. The red row becomes {0.6063, 0.3576, 0.0361}; it adds up to 1, so greys keep their
  // value.
  const double k = 1.0 - double(sv);
  const float r = float(w.r * k), g = float(w.g * k), b = float(w.b * k);
  const std::string R = number(r), G = number(g), B = number(b);
  const std::string Rd = number(r + sv), Gd = number(g + sv), Bd = number(b + sv);
  if (out == in) {
    // The rows read a copy, since the first DP3 already overwrites the red that the others need.
    // Alpha is never written here and stays as it was.
    const std::string t = temp();
    return fill("MOV %@, %@; \nDP3%@ %@.r, %@, {%f, %f, %f, 0.0}; \nDP3%@ %@.g, %@, {%f, %f, %f, 0.0}; \n"
                "DP3%@ %@.b, %@, {%f, %f, %f, 0.0}; \n",
                {t, in, s, out, t, Rd, G, B, s, out, t, R, Gd, B, s, out, t, R, G, Bd});
  }
  return fill("DP3%@ %@.r, %@, {%f, %f, %f, 0.0}; \nDP3%@ %@.g, %@, {%f, %f, %f, 0.0}; \n"
              "DP3%@ %@.b, %@, {%f, %f, %f, 0.0}; \nMOV %@.a, %@.a; \n",
              {s, out, in, Rd, G, B, s, out, in, R, Gd, B, s, out, in, R, G, Bd, out, in});
}
