/*
 * Writes program text for the length of the red-green-blue difference between two inputs.
 * decideNoop deals with missing inputs first, so emitProgram handles either both inputs or a lone
 * one that still needs a MOV.
 */
#include "nodes/operators/FluxelOpNode_Distance3D.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Distance3D::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Distance3D>(
      "FluxelOpNode_Distance3D",
      {.displayName = "Distance 3D",
       .category = "Math",
       .description = "Computes the distance between input 1 and input 2 in 3D space.",
       .iconName = "nodeicon_distance3d"});
  return k;
}

foundation::Ref<FluxelOpNode_Distance3D> FluxelOpNode_Distance3D::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Distance3D>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}},
                                             {{"distance", kFluxelPortDataType_Scalar}});
  node->appendClipParameter();
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Distance3D::decideNoop() {
  const bool a = connected(0), b = connected(1);
  if (a != b) {
    const int only = a ? 0 : 1;
    return sourceIsColour(only) && !clipEnabled() ? noop(port(only)) : notNoop();
  }
  return a ? notNoop() : noop();
}

std::optional<std::string> FluxelOpNode_Distance3D::emitProgram() {
  const std::string out = outVar();
  if (!(connected(0) && connected(1)))
    return format("MOV%s %s, %s; \n", sat().c_str(), out.c_str(), inVar(connected(0) ? 0 : 1).c_str());
  const std::string in1 = inVar(0), in2 = inVar(1), t = temp();
  const char* T = t.c_str();
  // DP3 of the difference with itself sums the three squares and leaves alpha out; POW 0.5 takes
  // the root. Colours (0.9, 0.5, 0.1) and (0.6, 0.1, 0.1) differ by (0.3, 0.4, 0), which gives
  // 0.25 and then 0.5.
  return format("SUB %s, %s, %s; \nDP3 %s.r, %s, %s; \nPOW%s %s, %s.r, 0.5; \n", T, in1.c_str(), in2.c_str(), T, T, T,
                sat().c_str(), out.c_str(), T);
}
