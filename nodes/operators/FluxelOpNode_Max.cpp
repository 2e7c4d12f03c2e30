/*
 * Takes the greater of two inputs, as program text or as a folded number. decideNoop settles which
 * cases need no program at all, and emitProgram relies on that choice when just one input is
 * wired.
 */
#include "nodes/operators/FluxelOpNode_Max.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Max::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Max>(
      "FluxelOpNode_Max",
      {.displayName = "Lighten/Max",
       .category = "Math",
       .description = "For each channel, sets the output channel to the greatest of the two inputs.",
       .iconName = "nodeicon_lighten",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Effect opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_Max> FluxelOpNode_Max::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Max>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}}, {{"color"}});
  node->appendClipParameter();
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Max::decideNoop() {
  const bool a = connected(0), b = connected(1);
  if (a && !b) return noop(port(0));
  // With clipping on, a lone input 2 still needs a program, unless the opacity is settled at 0.
  if (b && !a && !clipEnabled()) return noop(port(1));
  if (opacitySettledAtZero()) return noop(port(!a && b ? 1 : 0));
  // Here b means two wired inputs, or a lone input 2 to be clipped; with neither wired the node is
  // a no-op.
  return b ? notNoop() : noop();
}

double FluxelOpNode_Max::foldFunction() const {
  if (connectedInputCount() == 1) return inputValue(connected(0) ? 0 : 1);  // a lone input is copied
  const double a = inputValue(0), b = inputValue(1);
  // If either value is NaN the comparison is false and b is returned.
  return a > b ? a : b;
}

std::optional<std::string> FluxelOpNode_Max::emitProgram() {
  const std::string out = outVar();
  // decideNoop leaves a lone input to this branch only with clipping on, hence the fixed _SAT.
  if (!(connected(0) && connected(1)))
    return format("MOV_SAT %s, %s; \n", out.c_str(), inVar(connected(0) ? 0 : 1).c_str());
  const std::string in1 = inVar(0), in2 = inVar(1);
  if (opacitySettledAtOne())
    return format("MAX%s %s, %s, %s;\n", sat().c_str(), out.c_str(), in1.c_str(), in2.c_str());
  // The temporary keeps in1 intact for opacityMix even if out shares its variable.
  const std::string t = temp();
  return format("MAX %s, %s, %s;\n", t.c_str(), in1.c_str(), in2.c_str()) + opacityMix(out, t, in1);
}
