/*
 * Rolls off bright values by blending x towards x/(x + 1) by the amount. decideNoop passes the
 * input through where nothing would change, foldFunction computes the curve on the CPU, and
 * emitProgram writes it as program text for a colour or a scalar source.
 */
#include "nodes/operators/FluxelOpNode_HighlightCompression.h"

#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::fill;

const FluxelNodeClass& FluxelOpNode_HighlightCompression::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_HighlightCompression>(
      "FluxelOpNode_HighlightCompression",
      {.displayName = "Highlight Knee",
       .category = "Image",
       .description = "Rounds off the highlights in an image",
       .iconName = "nodeicon_divide",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Amount", "Effect opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_HighlightCompression> FluxelOpNode_HighlightCompression::create(const std::string& name,
                                                                                             FluxelTree*) {
  auto node = build<FluxelOpNode_HighlightCompression>(name, kFluxelNodeType_Operator, {{"input"}}, {{"output"}});
  node->appendClipParameter();
  node->appendFloatParameter("Amount", 0, 1, 0.75);
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_HighlightCompression::decideNoop() {
  // Amount 0 makes the curve the identity, but clipping would still change values outside 0..1, so
  // this shortcut needs the switch off. With it on, emitProgram covers the case with a single MOV.
  if (!clipEnabled() && connected(0) && !isPerPixel(kAmount) && paramValue(kAmount, 0) == 0.0) return noop(port(0));
  if (opacitySettledAtZero()) return noop(port(0));
  return connected(0) ? notNoop() : noop();
}

double FluxelOpNode_HighlightCompression::foldFunction() const {
  const double x = inputValue(0), a = paramValue(kAmount, 0);
  // With x = 1 and a = 0.75 this is 0.375 + 0.25 = 0.625.
  return a * x / (x + 1.0) + (1.0 - a) * x;
}

std::optional<std::string> FluxelOpNode_HighlightCompression::emitProgram() {
  const std::string out = outVar(), in = inVar(0), s = sat();
  const std::string vA = valueText(kAmount, 0);
  if (!isPerPixel(kAmount) && paramValue(kAmount, 0) == 0.0) return fill("MOV%@ %@, %@; \n", {s, out, in});
  const std::string t = temp();
  const bool settled = opacitySettledAtOne();
  const std::string m = settled ? vA : t + ".a";
  // Amount times opacity can sit in t's alpha because the colour LRP writes only .rgb and the
  // scalar one reads t.r. It has to come after the MUL, which in the colour form writes all four
  // components of t.
  const std::string q = settled ? std::string() : fill("MUL %@.a, %@, %@; \n", {t, vA, opacityText()});
  if (sourceIsColour(0))
    return fill("ADD %@, %@, {1.0, 1.0, 1.0, 0.0}; \nRCP %@.r, %@.r; \nRCP %@.g, %@.g; \nRCP %@.b, %@.b; \n"
                "MUL %@, %@, %@; \n%@LRP%@ %@.rgb, %@, %@, %@; \nMOV %@.a, %@.a; \n",
                {t, in, t, t, t, t, t, t, t, in, t, q, s, out, m, t, in, out, in});
  return fill("ADD %@, %@, 1.0; \nRCP %@.r, %@.r; \nMUL %@.r, %@, %@.r; \n%@LRP%@ %@, %@, %@.r, %@; \n",
              {t, in, t, t, t, in, t, q, s, out, m, t, in});
}
