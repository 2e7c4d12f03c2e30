/*
 * Fades between two inputs by a bias, both as a CPU fold and as program text. The lone-input case
 * runs through all three methods: decideNoop() passes it on unless clipping is enabled, and then
 * the fold and the program copy it without using the bias. Parameter order in create() must match
 * kClip, kBias and kOpacity.
 */
#include "nodes/operators/FluxelOpNode_Average.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Average::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Average>(
      "FluxelOpNode_Average", {.displayName = "Blend",
                               .category = "Math",
                               .description = "Fades between two inputs.",
                               .iconName = "nodeicon_blend",
                               .parameterNames = std::vector<std::string>{"Clip to 0-1", "Bias", "Effect opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_Average> FluxelOpNode_Average::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Average>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}}, {{"color"}});
  node->appendClipParameter();
  node->appendFloatParameter("Bias", 0.0, 1.0, 0.5);
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Average::decideNoop() {
  const bool a = connected(0), b = connected(1);
  if (a && b) return opacitySettledAtZero() ? noop(port(0)) : notNoop();
  if (!a && !b) return noop();
  // Passing the port through would skip the clip, so a lone input then needs its own MOV.
  if (clipEnabled()) return notNoop();
  return noop(port(a ? 0 : 1));
}

double FluxelOpNode_Average::foldFunction() const {
  if (connectedInputCount() == 1) return inputValue(connected(0) ? 0 : 1);  // a lone input is copied
  const double bias = paramValue(kBias, 0.5);
  // With a bias of 0.25, input 1 at 0.8 and input 2 at 0.4 give 0.1 + 0.6 = 0.7.
  return inputValue(1) * bias + inputValue(0) * (1.0 - bias);
}

std::optional<std::string> FluxelOpNode_Average::emitProgram() {
  const std::string out = outVar();
  if (!(connected(0) && connected(1)))
    return format("MOV%s %s, %s; \n", sat().c_str(), out.c_str(), inVar(connected(0) ? 0 : 1).c_str());
  const std::string in1 = inVar(0), in2 = inVar(1), bias = valueText(kBias, 0.5);
  // LRP weights its second operand by the first, so input 2 comes before input 1 to make bias 1
  // select input 2.
  if (opacitySettledAtOne())
    return format("LRP%s %s, %s, %s, %s;\n", sat().c_str(), out.c_str(), bias.c_str(), in2.c_str(), in1.c_str());
  const std::string t = temp();
  return format("LRP %s, %s, %s, %s; \n", t.c_str(), bias.c_str(), in2.c_str(), in1.c_str()) + opacityMix(out, t, in1);
}
