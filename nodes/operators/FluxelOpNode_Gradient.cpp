/*
 * Builds the program text for a gradient along one coordinate g. emitProgram gathers variable
 * names in a Ramp, takes g from the bias input or else from the owner's texture coordinates, and
 * passes both positions to threeColours or twoColours. Each of those gets its own copy of the
 * Ramp, so redirecting g for Reverse stays local. Parameters and ports are read by index, so their
 * order in create must match the header's enums.
 */
#include "nodes/operators/FluxelOpNode_Gradient.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

namespace {

const char kTransparent[] = "{ 0, 0, 0, 0 }";

}  // namespace

const FluxelNodeClass& FluxelOpNode_Gradient::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Gradient>(
      "FluxelOpNode_Gradient", {.displayName = "Gradient",
                                .category = "Image",
                                .description = "Renders a 3-point linear gradient.",
                                .iconName = "nodeicon_gradient",
                                .usesTexCoords = true});
  return k;
}

foundation::Ref<FluxelOpNode_Gradient> FluxelOpNode_Gradient::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Gradient>(name, kFluxelNodeType_Operator,
                                           {{"color 1"}, {"color 2"}, {"color 3"}, {"bias", kFluxelPortDataType_Scalar}},
                                           {{"color"}});
  node->appendBooleanParameter("Horizontal", false);
  node->appendBooleanParameter("Reverse", false);
  node->appendFloatParameter("Position (color 2)", 0.0, 1.0, 1.0);
  node->appendFloatParameter("Position (color 3)", 0.0, 1.0, 1.0);
  return node;
}

void FluxelOpNode_Gradient::setInitialState() {
  FluxelOperatorNode::setInitialState();
  setNoOpFlag(false);
  setBypassed(false);
}

std::optional<std::string> FluxelOpNode_Gradient::emitProgram() {
  Ramp r;
  r.out = outVar();
  const std::string in1 = inVar(kColor1), in2 = inVar(kColor2), in3 = inVar(kColor3);
  r.t = temp();
  if (!connected(kColor1) && !connected(kColor2) && !connected(kColor3))
    return Tpl::fill("MOV %@, { 0, 0, 0, 0 };\n", {r.out});
  r.c1 = connected(kColor1) ? in1 : kTransparent;
  r.c2 = connected(kColor2) ? in2 : kTransparent;
  r.c3 = connected(kColor3) ? in3 : kTransparent;
  if (connected(kBias)) r.g = inVar(kBias);
  else if (owner()) r.g = owner()->getNormalizedTexCoordsVariable() + (boolParam(kHorizontal) ? ".x" : ".y");
  const double p2 = paramValue(kPosition2, 1.0), p3 = paramValue(kPosition3, 1.0);
  // Three colours need 0 < p2 < p3, so that each ramp has a length. The defaults, 1 and 1, go to
  // twoColours: a single ramp from colour 1 to colour 2.
  if (p2 > 0 && p3 > p2) return threeColours(r, p2, p3);
  return twoColours(r, p2, p3);
}

std::string FluxelOpNode_Gradient::threeColours(Ramp r, double p2, double p3) {
  const std::string u = freshTemp();
  // The second ramp reads colours 2 and 3 after writing the destination.
  const bool aliased = (connected(kColor2) && r.out == r.c2) || (connected(kColor3) && r.out == r.c3);
  // With an alias, d must be a temporary: writing it to the output would overwrite colour 2 or 3
  // before the last LRP reads it. Colour 1 needs no such care, as the first ramp has read it by
  // then.
  const std::string d = aliased ? freshTemp() : r.out;
  std::string pre;
  if (boolParam(kReverse)) {
    // Without an alias d is the output, which may be colour 1's variable, so 1 − g goes to a
    // temporary of its own.
    const std::string reversed = aliased ? d : freshTemp();
    pre = Tpl::fill("SUB %@, 1.0, %@;\n", {reversed, r.g});
    r.g = reversed;
  }
  const std::string first = Tpl::fill("MUL_SAT %@.x, %@, %f;\nLRP %@, %@.x, %@, %@;\n",
                                      {r.t, r.g, Tpl::number(1.0 / p2), r.t, r.t, r.c2, r.c1});
  const double span = double(float(p3) - float(p2));
  // Only MIN bounds d, so it keeps its sign, and CMP takes the first ramp where d is negative.
  // With p2 = 0.25 and p3 = 0.75, g = 0.5 gives d = 0.5, halfway from colour 2 to 3; g = 0.125
  // gives d = −0.25, so t is used, halfway from colour 1 to 2.
  const std::string second =
      Tpl::fill("SUB %@, %@, %f;\nMUL %@, %@, %f;\nMIN %@, %@, 1.0;\nLRP %@, %@, %@, %@;\n",
                {u, r.g, Tpl::number(p2), d, u, Tpl::number(1.0 / span), d, d, u, d, r.c3, r.c2});
  return Tpl::fill("%@%@%@CMP %@, %@, %@, %@;\n", {pre, first, second, r.out, d, r.t, u});
}

std::string FluxelOpNode_Gradient::twoColours(Ramp r, double p2, double p3) const {
  // p2 ≥ p3: colour 1 to colour 2 ending at p2; else colour 2 to colour 3 at p3.
  const bool first = p2 >= p3;
  const double pos = first ? p2 : p3;
  const std::string& start = first ? r.c1 : r.c2;
  const std::string& end = first ? r.c2 : r.c3;
  std::string pre;
  if (boolParam(kReverse)) {
    pre = Tpl::fill("SUB %@, 1.0, %@;\n", {r.t, r.g});
    r.g = r.t;
  }
  // An end position of 0 gives the largest finite slope: a step at g = 0.
  return Tpl::fill("%@MUL_SAT %@, %@, %f;\nLRP %@, %@, %@, %@;\n",
                   {pre, r.t, r.g, Tpl::number(1.0 / pos), r.out, r.t, end, start});
}
