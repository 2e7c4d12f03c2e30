/*
 * Writes program text that multiplies the input by the reciprocal of the divisor. decideNoop
 * passes the input through when dividing would have no effect; emitProgram then picks between a
 * plain copy, one constant factor, a constant reciprocal with a per-pixel blend, and
 * perPixelProgram for a divisor that varies per pixel.
 */
#include "nodes/operators/FluxelOpNode_Divide.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Divide::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Divide>(
      "FluxelOpNode_Divide",
      {.displayName = "Divide",
       .category = "Math",
       .description = "Divides input 1 by the parameter",
       .iconName = "nodeicon_divide",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Divide by", "Effect opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_Divide> FluxelOpNode_Divide::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Divide>(name, kFluxelNodeType_Operator, {{"value to divide"}}, {{"value"}});
  node->appendClipParameter();
  node->appendFloatParameter("Divide by", -10.0, 10.0, 1.0, true);
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Divide::decideNoop() {
  if (!connected(0)) return noop();
  // The test is on the single-precision reciprocal, so a divisor such as 1.00000001 counts as 1.
  // Opacity needs no check here: mixing the input with itself changes nothing.
  if (!clipEnabled() && !isPerPixel(kDivisor) && reciprocal() == 1.0f) return noop(port(0));
  if (opacitySettledAtZero()) return noop(port(0));
  return notNoop();
}

std::optional<std::string> FluxelOpNode_Divide::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  // decideNoop lets a constant divisor of 1 get this far only when clipping is on, so the MOV is
  // there to carry the clamp.
  if (!isPerPixel(kDivisor) && reciprocal() == 1.0f)
    return format("MOV%s %s, %s; \n", sat().c_str(), out.c_str(), in.c_str());
  if (isPerPixel(kDivisor)) return perPixelProgram();
  const float k = reciprocal();
  if (!opacityPerPixel()) {
    // The opacity folds into the one factor: (1 ÷ d)·op + (1 − op). A divisor
    // of 0 would print an infinity; the largest finite factor stands for it.
    const double op = paramValue(kOpacity, 1.0);
    // Divisor 4 at opacity 0.5 gives 0.25 · 0.5 + 0.5 = 0.625: an input of 0.8 becomes 0.5,
    // halfway between 0.8 and the quotient 0.2.
    const float scaled = float(double(k) * op);
    const double factor = finiteForProgram(float(double(scaled) + (1.0 - op)));
    return format("MUL%s %s, %s, %f; \n", sat().c_str(), out.c_str(), in.c_str(), factor);
  }
  const std::string t = temp();
  return format("MUL %s, %s, %f; \n", t.c_str(), in.c_str(), finiteForProgram(k)) + opacityMix(out, t, in);
}

std::string FluxelOpNode_Divide::perPixelProgram() {
  const std::string out = outVar(), in = inVar(0), dv = paramVar(kDivisor), t = temp();
  const bool settled = opacitySettledAtOne();
  if (sourceIsColour(0) || drivenByColour(kDivisor)) {
    const bool colourDivisor = drivenByColour(kDivisor);
    auto ch = [&](const char* suffix) { return colourDivisor ? suffix : ""; };
    const std::string mix = settled ? "" : opacityMix(out, t, in);
    const std::string s = settled ? sat() : "", target = settled ? out : t;
    // RCP works on one component at a time, so each channel gets its own; a scalar divisor is
    // repeated in all four. When a blend follows, t holds the reciprocals and then the product,
    // which works because MUL reads its operands before it writes.
    return format("RCP %s.r, %s%s; \nRCP %s.g, %s%s; \nRCP %s.b, %s%s; \nRCP %s.a, %s%s; \nMUL%s %s, %s, %s; \n%s",
                  t.c_str(), dv.c_str(), ch(".r"), t.c_str(), dv.c_str(), ch(".g"), t.c_str(), dv.c_str(), ch(".b"),
                  t.c_str(), dv.c_str(), ch(".a"), s.c_str(), target.c_str(), in.c_str(), t.c_str(), mix.c_str());
  }
  const std::string ds = enforceVariableIsScalar(dv);
  if (settled)
    return format("RCP %s.x, %s; \nMUL%s %s, %s, %s.x; \n", t.c_str(), ds.c_str(), sat().c_str(), out.c_str(),
                  in.c_str(), t.c_str());
  return format("RCP %s.x, %s; \nMUL %s, %s, %s.x; \n", t.c_str(), ds.c_str(), t.c_str(), in.c_str(), t.c_str()) +
         opacityMix(out, t, in);
}
