/*
 * Writes program text that raises the input to the power 1 / gamma. POW needs a base that is not
 * negative, so there are two strategies: clippingForm lifts the base to a small positive floor,
 * while mirroredForm raises the positive and negative parts separately and subtracts them, which
 * keeps the sign. emitProgram chooses by clipsAny, and each form splits again by the kind of gamma
 * and input. The variants reuse components of one or two temporaries, so the order of instructions
 * inside each string matters.
 */
#include "nodes/operators/FluxelOpNode_Gamma.h"

#include <algorithm>
#include <cmath>

#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::fill;

const FluxelNodeClass& FluxelOpNode_Gamma::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Gamma>(
      "FluxelOpNode_Gamma",
      {.displayName = "Gamma",
       .category = "Image",
       .description = "Gamma adjustment.",
       .iconName = "nodeicon_gamma",
       .parameterNames = std::vector<std::string>{"Clip to 0-1 (fastest)", "Clip below 0", "Gamma"}});
  return k;
}

foundation::Ref<FluxelOpNode_Gamma> FluxelOpNode_Gamma::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Gamma>(name, kFluxelNodeType_ClippingOperator, {{"input color"}}, {{"value"}});
  node->appendBooleanParameter("Clip to 0-1 (fastest)", true);
  node->appendBooleanParameter("Clip below 0", true);
  node->appendFloatParameter("Gamma", 0, 3, 1, true);
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Gamma::decideNoop() {
  // The node type follows the clip switches, so it is set before any early return.
  setNodeType(clipsAny() ? kFluxelNodeType_ClippingOperator : kFluxelNodeType_Operator);
  if (connected(0) && !isPerPixel(kGamma) && paramValue(kGamma, 1) == 1.0 && !clipsAny()) return noop(port(0));
  return connected(0) ? notNoop() : noop();
}

void FluxelOpNode_Gamma::applyTyping() {
  const bool scalarInput = connected(0) && inputs()[0]->connectionIsScalar();
  // A colour gamma gives each channel its own exponent, so even a scalar input then yields a
  // colour.
  const bool gammaScalar = !isPerPixel(kGamma) || !drivenByColour(kGamma);
  setTypeTo(scalarInput && gammaScalar ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
}

double FluxelOpNode_Gamma::foldFunction() const {
  const double x = inputValue(0), p = 1.0 / paramValue(kGamma, 1);
  // For a positive gamma at least one of the two terms is 0. At gamma 2, x = -0.25 gives 0 - 0.5 =
  // -0.5, which the next line raises to 0 when only the lower clip is on.
  double f = std::pow(std::max(x, 0.0), p) - std::pow(std::max(-x, 0.0), p);
  if (!boolParam(kClipUnit) && boolParam(kClipBelowZero) && f < 0) f = 0;
  return f;  // the frame clamps to 0..1 while "Clip to 0-1 (fastest)" is YES
}

std::optional<std::string> FluxelOpNode_Gamma::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  const double p = 1.0 / paramValue(kGamma, 1);
  if (p == 1.0 && !isPerPixel(kGamma)) {
    if (boolParam(kClipUnit)) return fill("MOV%@ %@, %@; \n", {sat(), out, in});
    // decideNoop has already passed on a constant gamma of 1 without clipping, so the lower clip
    // is the one in force here.
    return fill("MAX %@, %@, 0; \n", {out, in});
  }
  const std::string t = temp();
  return clipsAny() ? clippingForm(t) : mirroredForm(t);
}

std::string FluxelOpNode_Gamma::clippingForm(const std::string& t) {
  const std::string o = outVar(), i = inVar(0), s = sat();
  const std::string P = tonetext::number(1.0 / paramValue(kGamma, 1));
  if (!isPerPixel(kGamma)) {
    // The floor of 0.00001 keeps the base of POW positive; an input of 0 therefore comes out at
    // about 0.003 for gamma 2. Alpha skips the power and is copied.
    if (sourceIsColour(0))
      return fill("MAX %@, %@, 0.00001; \nPOW%@ %@.r, %@.r, %f; \nPOW%@ %@.g, %@.g, %f; \nPOW%@ %@.b, %@.b, %f; \n"
                  "MOV %@.a, %@; \n",
                  {t, i, s, o, t, P, s, o, t, P, s, o, t, P, o, i});
    return fill("MAX %@.r, %@, 0.00001; \nPOW%@ %@, %@.r, %f; \n", {t, i, s, o, t, P});
  }
  const std::string g = paramVar(kGamma);
  if (drivenByColour(kGamma)) {
    // t holds the four exponents and f the four bases, so here alpha is raised to a power too,
    // from the alpha of gamma.
    const std::string f = freshTemp();
    return fill("ADD %@, %@, 0.00001; \nMAX %@, %@, 0.00001; \nRCP %@.r, %@.r; \nRCP %@.g, %@.g; \nRCP %@.b, %@.b; \n"
                "RCP %@.a, %@.a; \nADD %@, %@, 0.00001; \nMAX %@, %@, 0.00001; \nPOW%@ %@.r, %@.r, %@.r; \n"
                "POW%@ %@.g, %@.g, %@.g; \nPOW%@ %@.b, %@.b, %@.b; \nPOW%@ %@.a, %@.a, %@.a; \n",
                {t, g, t, t, t, t, t, t, t, t, t, t, f, i, f, f, s, o, f, t, s, o, f, t, s, o, f, t, s, o, f, t});
  }
  // RCP has to read gamma from t.r before the .rgb write replaces it with the base; the exponent
  // waits in t.a, outside that mask.
  if (sourceIsColour(0))
    return fill("MAX %@.r, %@, 0.00001; \nRCP %@.a, %@.r; \nMAX %@.rgb, %@, 0.00001; \nPOW%@ %@.r, %@.r, %@.a; \n"
                "POW%@ %@.g, %@.g, %@.a; \nPOW%@ %@.b, %@.b, %@.a;\nMOV %@.a, %@;\n",
                {t, g, t, t, t, i, s, o, t, t, s, o, t, t, s, o, t, t, o, i});
  return fill("MAX %@.r, %@, 0.00001; \nRCP %@.g, %@.r; \nMAX %@.b, %@, 0.00001; \nPOW%@ %@, %@.b, %@.g; \n",
              {t, g, t, t, t, i, s, o, t, t});
}

std::string FluxelOpNode_Gamma::mirroredForm(const std::string& t) {
  const std::string o = outVar(), i = inVar(0);
  const std::string P = tonetext::number(1.0 / paramValue(kGamma, 1));
  const bool colourIn = sourceIsColour(0);
  if (!isPerPixel(kGamma)) {
    // t takes the positive part and the output the negated negative part, each raised to the
    // power, alpha included. The output can serve as scratch because the input is last read by the
    // SUB that first writes it.
    if (colourIn)
      return fill("MAX %@, %@, 0; \nPOW %@.r, %@.r, %f; \nPOW %@.g, %@.g, %f; \nPOW %@.b, %@.b, %f; \n"
                  "POW %@.a, %@.a, %f; \nSUB %@, 0, %@; \nMAX %@, %@, 0; \nPOW %@.r, %@.r, %f; \nPOW %@.g, %@.g, %f; \n"
                  "POW %@.b, %@.b, %f; \nPOW %@.a, %@.a, %f; \nSUB %@, %@, %@; \n",
                  {t, i, t, t, P, t, t, P, t, t, P, t, t, P, o, i, o, o, o, o, P, o, o, P, o, o, P, o, o, P, o, t, o});
    return fill("SUB %@.r, 0, %@; \nMAX %@.r, %@.r, 0; \nPOW %@.r, %@.r, %f; \nMAX %@.g, %@, 0; \n"
                "POW %@.g, %@.g, %f; \nSUB %@, %@.g, %@.r; \n",
                {t, i, t, t, t, t, P, t, i, t, t, P, o, t, t});
  }
  const std::string g = paramVar(kGamma);
  if (drivenByColour(kGamma)) {
    const std::string f = freshTemp();
    if (colourIn)
      return fill("SUB %@, 0, %@; \nMAX %@, %@, 0; \nMAX %@, %@, 0.00001; \nRCP %@.r, %@.r; \nRCP %@.g, %@.g; \n"
                  "RCP %@.b, %@.b; \nRCP %@.a, %@.a; \nPOW %@.r, %@.r, %@.r; \nPOW %@.g, %@.g, %@.g; \n"
                  "POW %@.b, %@.b, %@.b;\nPOW %@.a, %@.a, %@.a;\nMAX %@, %@, 0; \nPOW %@.r, %@.r, %@.r; \n"
                  "POW %@.g, %@.g, %@.g; \nPOW %@.b, %@.b, %@.b;\nPOW %@.a, %@.a, %@.a;\nSUB %@, %@, %@; \n",
                  {t, i, t, t, f, g, f, f, f, f, f, f, f, f, t, t, f, t, t, f, t, t, f, t, t, f, o, i, o, o, f, o, o, f,
                   o, o, f, o, o, f, o, o, t});
    // The output's .a holds the positive base for all four channels, so its own POW comes last.
    // The second pass takes its base from f.a and overwrites each exponent in t as it is used.
    return fill("MAX %@, %@, 0.00001; \nRCP %@.r, %@.r; \nRCP %@.g, %@.g; \nRCP %@.b, %@.b; \nRCP %@.a, %@.a; \n"
                "MAX %@.a, %@, 0; \nPOW %@.r, %@.a, %@.r; \nPOW %@.g, %@.a, %@.g; \nPOW %@.b, %@.a, %@.b;\n"
                "POW %@.a, %@.a, %@.a;\nSUB %@.a, 0, %@; \nMAX %@.a, %@.a, 0; \nPOW %@.r, %@.a, %@.r; \n"
                "POW %@.g, %@.a, %@.g; \nPOW %@.b, %@.a, %@.b;\nPOW %@.a, %@.a, %@.a;\nSUB %@, %@, %@; \n",
                {t, g, t, t, t, t, t, t, t, t, o, i, o, o, t, o, o, t, o, o, t, o, o, t, f, i, f, f, t, f, t, t, f, t,
                 t, f, t, t, f, t, o, o, t});
  }
  if (colourIn) {
    const std::string f = freshTemp();
    return fill("MAX %@.r, %@, 0.00001; \nRCP %@.a, %@.r; \nMAX %@, %@, 0; \nPOW %@.r, %@.r, %@.a; \n"
                "POW %@.g, %@.g, %@.a; \nPOW %@.b, %@.b, %@.a; \nPOW %@.a, %@.a, %@.a; \nSUB %@, 0, %@; \n"
                "MAX %@, %@, 0; \nPOW %@.r, %@.r, %@.a; \nPOW %@.g, %@.g, %@.a; \nPOW %@.b, %@.b, %@.a; \n"
                "POW %@.a, %@.a, %@.a; \nSUB %@, %@, %@; \n",
                {t, g, t, t, f, i, f, f, t, f, f, t, f, f, t, f, f, t, o, i, o, o, o, o, t, o, o, t, o, o, t, o, o, t,
                 o, f, o});
  }
  // t.a is the exponent, t.r the negative part and t.g the positive one. With gamma 2 and input
  // -0.25 they end at 0.5, 0.5 and 0, and the SUB gives -0.5.
  return fill("MAX %@.a, %@, 0.00001; \nRCP %@.a, %@.a; \nSUB %@.r, 0, %@; \nMAX %@.r, %@.r, 0; \n"
              "POW %@.r, %@.r, %@.a; \nMAX %@.g, %@, 0; \nPOW %@.g, %@.g, %@.a; \nSUB %@, %@.g, %@.r; \n",
              {t, g, t, t, t, i, t, t, t, t, t, t, i, t, t, t, o, t, t});
}
