/*
 * Sums the connected inputs in generated program text, after decideNoop() has sorted out the cases
 * that need no program. The first connected input is also the other side of the opacity mix, so it
 * has to stay readable until the mix is written. Parameters are appended in the order of kClip and
 * kOpacity.
 */
#include "nodes/operators/FluxelOpNode_Add.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Add::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Add>(
      "FluxelOpNode_Add", {.displayName = "Add",
                           .category = "Math",
                           .description = "Adds input values together.",
                           .iconName = "nodeicon_add"});
  return k;
}

foundation::Ref<FluxelOpNode_Add> FluxelOpNode_Add::create(const std::string& name, FluxelTree*) {
  auto node =
      build<FluxelOpNode_Add>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}, {"input 3"}}, {{"color"}});
  node->appendClipParameter();
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Add::decideNoop() {
  const int n = connectedInputCount();
  if (n == 1) return noop(port(firstConnected()));
  if (opacitySettledAtZero() && !clipEnabled()) return noop(port(firstConnected()));
  return n == 0 ? noop() : notNoop();
}

std::optional<std::string> FluxelOpNode_Add::emitProgram() {
  const std::string out = outVar();
  const std::string s = sat();
  if (connectedInputCount() == 2) {
    // x is the first connected input and y the other one: inputs 0 and 2 give x = 0, y = 2, and
    // inputs 1 and 2 give x = 1, y = 2.
    const std::string x = inVar(connected(0) ? 0 : 1);
    const std::string y = inVar(connected(2) ? 2 : 1);
    if (opacitySettledAtOne()) return format("ADD%s %s, %s, %s;\n", s.c_str(), out.c_str(), x.c_str(), y.c_str());
    const std::string t = temp();
    return format("ADD %s, %s, %s;\n", t.c_str(), x.c_str(), y.c_str()) + opacityMix(out, t, x);
  }
  if (connectedInputCount() != 3) return std::string();
  const std::string in1 = inVar(0), in2 = inVar(1), in3 = inVar(2);
  if (opacitySettledAtOne()) {
    // Computing in input 3's own variable, the first sum must not overwrite it.
    const std::string partial = out == in3 ? temp() : out;
    // Only the last ADD takes the clip suffix. 0.8 + 0.7 - 0.6 is 0.9, but a partial sum cut to
    // 1.0 would end at 0.4.
    return format("ADD %s, %s, %s;\nADD%s %s, %s, %s;\n", partial.c_str(), in1.c_str(), in2.c_str(), s.c_str(),
                  out.c_str(), partial.c_str(), in3.c_str());
  }
  // The mix reads in1 again, so the sum is built in a temporary and not in the output variable.
  const std::string t = temp();
  return format("ADD %s, %s, %s;\nADD %s, %s, %s;\n", t.c_str(), in1.c_str(), in2.c_str(), t.c_str(), t.c_str(),
                in3.c_str()) +
         opacityMix(out, t, in1);
}
