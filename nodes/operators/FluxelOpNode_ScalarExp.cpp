/*
 * Emits POW instructions, with the exponent as a literal when it is known while the text is built
 * and as a variable otherwise. powerIsConstant() makes that choice and constantPower() supplies
 * the number. A colour on either side needs one POW per channel, while two scalars need just one.
 * decideNoop() lets an unclipped power of 1 pass the input through, and foldFunction() gives the
 * same power for constant inputs.
 */
#include "nodes/operators/FluxelOpNode_ScalarExp.h"

#include <cmath>

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_ScalarExp::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_ScalarExp>(
      "FluxelOpNode_ScalarExp", {.displayName = "Raise to power",
                                 .category = "Math",
                                 .description = "Raises the input the specified power (Input ^ Power).",
                                 .iconName = "nodeicon_power",
                                 .parameterNames = std::vector<std::string>{"Clip to 0-1", "Power"}});
  return k;
}

foundation::Ref<FluxelOpNode_ScalarExp> FluxelOpNode_ScalarExp::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_ScalarExp>(name, kFluxelNodeType_Operator, {{"input"}}, {{"value"}});
  node->appendClipParameter();
  node->appendFloatParameter("Power", -2.0, 2.0, 1.0, true);
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_ScalarExp::decideNoop() {
  if (!connected(0)) return noop();
  // Clipping has to be off as well, since x ^ 1 can still lie outside 0..1.
  if (!clipEnabled() && !isPerPixel(kPower) && paramValue(kPower, 1.0) == 1.0) return noop(port(0));
  return notNoop();
}

double FluxelOpNode_ScalarExp::foldFunction() const { return std::pow(inputValue(0), paramValue(kPower, 1.0)); }

bool FluxelOpNode_ScalarExp::powerIsConstant() const {
  if (!isDriven(kPower)) return true;
  FluxelNode* driver = param(kPower)->input()->connectedNode();
  // A driven parameter whose input yields no node counts as not constant.
  return driver && driver->nodeType() == kFluxelNodeType_ConstantNumber;
}

// Call this only after powerIsConstant() has returned true: the driving node is used here without
// a null test.
double FluxelOpNode_ScalarExp::constantPower() const {
  if (!isDriven(kPower)) return paramValue(kPower, 1.0);
  return double(param(kPower)->input()->connectedNode()->cachedFloatValue());
}

std::optional<std::string> FluxelOpNode_ScalarExp::emitProgram() {
  const std::string out = outVar(), in = inVar(0), s = sat();
  const char *S = s.c_str(), *O = out.c_str(), *I = in.c_str();
  const bool colourIn = sourceIsColour(0);
  if (powerIsConstant()) {
    const double p = constantPower();
    // This is still reached for a power of 1 when clipping is on, and a MOV with the clip suffix
    // is then enough.
    if (p == 1.0) return format("MOV%s %s, %s; \n", S, O, I);
    if (!colourIn) return format("POW%s %s, %s, %f; \n", S, O, I, p);
    std::string text;
    for (const char* c : {"r", "g", "b", "a"}) text += format("POW%s %s.%s, %s.%s, %f; \n", S, O, c, I, c, p);
    return text;
  }
  const std::string pv = paramVar(kPower);
  const bool colourPower = drivenByColour(kPower);
  if (!colourIn && !colourPower) return format("POW%s %s, %s, %s; \n", S, O, I, pv.c_str());
  std::string text;
  for (const char* c : {"r", "g", "b", "a"}) {
    // A scalar is used without a channel suffix, so it is shared by all four lines: a scalar x
    // with a colour power p gives green x ^ p.g. A colour on both sides pairs channel with
    // channel.
    const std::string x = colourIn ? in + "." + c : in, p = colourPower ? pv + "." + c : pv;
    text += format("POW%s %s.%s, %s, %s;\n", S, O, c, x.c_str(), p.c_str());
  }
  return text;
}
