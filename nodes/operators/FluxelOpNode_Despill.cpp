/*
 * Writes program text that pulls the screen channel, green or blue, down to a limit taken from the
 * other two channels. decideNoop settles when the input can pass through; emitProgram then asks
 * amountTexts for the blend pieces and joins them with the limit and copy instructions. Both work
 * in one shared temporary: .r holds first a mixed limit and then the kept share, .a a computed
 * strength, and the screen channel's own component the limited value.
 */
#include "nodes/operators/FluxelOpNode_Despill.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Despill::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Despill>(
      "FluxelOpNode_Despill",
      {.displayName = "Despill",
       .category = "Composite",
       .description = "Removes blue or green spill",
       .iconName = "nodeicon_despill",
       // Decoded nodes show the popup under this older spelling.
       .parameterNames = std::vector<std::string>{"Screen Color", "Amount", "Bias", "Effect opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_Despill> FluxelOpNode_Despill::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Despill>(name, kFluxelNodeType_Operator, {{"input"}}, {{"output"}});
  node->appendPopupParameter("Screen color", {"green", "blue"}, 0);
  node->appendFloatParameter("Amount", 0.0, 2.0, 1.0);
  node->appendFloatParameter("Bias", 0.0, 1.0, 0.5);
  node->appendOpacityParameter();
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Despill::decideNoop() {
  if (!connected(0)) return noop(port(0));
  if (!isPerPixel(kAmount) && paramValue(kAmount, 1.0) == 0.0) return noop(port(0));
  // A per-pixel opacity has no single value to test, so this comes before the constant check.
  if (opacityPerPixel()) return notNoop();
  if (paramValue(kOpacity, 1.0) == 0.0) return noop(port(0));
  return notNoop();
}

FluxelOpNode_Despill::Amount FluxelOpNode_Despill::amountTexts(const std::string& in, const std::string& p,
                                                               const std::function<std::string()>& t) const {
  const bool amountPP = isPerPixel(kAmount), opacityPP = opacityPerPixel();
  float a = float(paramValue(kAmount, 1.0));
  const float op = float(paramValue(kOpacity, 1.0));
  if (!opacityPP && op != 1.0f) a *= op;  // a constant opacity folds into the amount
  Amount r;
  r.mixing = amountPP || opacityPP || a != 1.0f;
  if (!amountPP && !opacityPP) {
    r.s = Tpl::number(a);
    // Amount 0.8 at opacity 0.5 gives a = 0.4: the kept share is 0.6 of the input, and the MAD in
    // emitProgram adds 0.4 of the limited value. At a = 1 nothing is kept and no blend is written.
    if (a != 1.0f) r.keep = Tpl::fill("MUL %@.r, %@.%@, %f; \n", {t(), in, p, Tpl::number(1.0 - double(a))});
    return r;
  }
  // When the other factor is 1 the driver serves as the operand directly, which saves the
  // multiplication.
  if ((amountPP && !opacityPP && op == 1.0f) || (opacityPP && !amountPP && a == 1.0f)) {
    r.s = valueText(amountPP ? kAmount : kOpacity, 1.0);
  } else {
    r.lead = Tpl::fill("MUL %@.a, %@, %@; \n", {t(), valueText(kAmount, 1.0), opacityText()});
    r.s = t() + ".a";
  }
  r.keep = Tpl::fill("SUB %@.r, 1.0, %@; \nMUL %@.r, %@.%@, %@.r; \n", {t(), r.s, t(), in, p, t()});
  return r;
}

std::optional<std::string> FluxelOpNode_Despill::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  if (!sourceIsColour(0)) return Tpl::fill("MOV %@, %@;\n", {out, in});
  const bool blue = popupIndex(kScreenColor) == 1;
  const std::string p = blue ? "b" : "g", q1 = blue ? "g" : "r", q2 = blue ? "r" : "b";
  std::string tempName;
  // The temporary is taken on first use, so amount 1 with bias 0 or 1 needs none.
  auto t = [&] { return tempName.empty() ? (tempName = temp()) : tempName; };
  const Amount amount = amountTexts(in, p, t);
  // The limit: the mix of the other two channels by the bias.
  const float bias = float(paramValue(kBias, 0.5));
  std::string biasText, limit;
  // LRP weights q1 by the bias: for green, 0.25 gives a quarter red and three quarters blue.
  if (isPerPixel(kBias) || (bias != 0.0f && bias != 1.0f)) {
    biasText = Tpl::fill("LRP %@.r, %@, %@.%@, %@.%@; \n", {t(), valueText(kBias, 0.5), in, q1, in, q2});
    limit = t() + ".r";
  } else {
    limit = in + "." + (bias == 1.0f ? q1 : q2);
  }
  const std::string d = amount.mixing ? t() : out;
  const std::string rgb = out == in ? "" : Tpl::fill(blue ? "MOV %@.rga, %@; \n" : "MOV %@.rba, %@; \n", {out, in});
  const std::string mix =
      amount.mixing ? Tpl::fill("MAD %@.%@, %@.%@, %@, %@.r; \n", {out, p, t(), p, amount.s, t()}) : "";
  // The keep text must follow MIN, because it overwrites the .r that a mixed limit is read from.
  return Tpl::fill("%@%@MIN %@.%@, %@.%@, %@; \n%@%@%@",
                   {amount.lead, biasText, d, p, in, p, limit, amount.keep, rgb, mix});
}
