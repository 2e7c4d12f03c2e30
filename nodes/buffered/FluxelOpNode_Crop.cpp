/*
 * Crops with four chained blocks of program text, one per side, each writing 0 beyond its edge and
 * otherwise keeping what the previous block left. The no-op decision passes the input through
 * while it is unconnected or while all four amounts are undriven and 0.
 */
#include "nodes/buffered/FluxelOpNode_Crop.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Crop::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Crop>(
      "FluxelOpNode_Crop", {.displayName = "Crop",
                            .category = "Image",
                            .description = "Crops the input image from any side.",
                            .iconName = "nodeicon_crop",
                            .usesTexCoords = true});
  return k;
}

foundation::Ref<FluxelOpNode_Crop> FluxelOpNode_Crop::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Crop>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  // The append order has to match kLeft to kBottom, because those enumerators index the parameters
  // in the methods below.
  for (const char* side : {"Left", "Right", "Top", "Bottom"}) node->appendFloatParameter(side, 0.0, 1.0, 0.0);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Crop::decideNoop() {
  if (!connected(0)) return noop(port(0));
  // A driven side rules out the pass-through even when its stored value is 0.
  for (int i = kLeft; i <= kBottom; ++i)
    if (isDriven(i) || paramValue(i, 0.0) != 0.0) return notNoop();
  return noop(port(0));
}

std::optional<std::string> FluxelOpNode_Crop::emitProgram() {
  const std::string in = inVar(0), out = outVar();
  const std::string tc = owner() ? owner()->getNormalizedTexCoordsVariable() : "";
  // With left at 0.25, a tc.x of 0.2 gives -0.05 and CMP writes 0, while 0.25 gives 0 and keeps
  // the input. Right and bottom first put 1 - tc into the temporary to measure from the far edge.
  const std::string t = temp();
  const std::string l = valueText(kLeft, 0.0), r = valueText(kRight, 0.0), tp = valueText(kTop, 0.0),
                    b = valueText(kBottom, 0.0);
  // Each block zeroes the pixels beyond one edge; CMP keeps values where the
  // distance to the edge is not negative, so a pixel on the edge stays.
  return Tpl::fill("SUB %@, %@.x, %@;\nCMP %@, %@, 0.0, %@;\n", {t, tc, l, out, t, in}) +
         Tpl::fill("SUB %@.x, 1.0, %@.x;\nSUB %@, %@.x, %@;\nCMP %@, %@, 0.0, %@;\n", {t, tc, t, t, r, out, t, out}) +
         Tpl::fill("SUB %@, %@.y, %@;\nCMP %@, %@, 0.0, %@;\n", {t, tc, tp, out, t, out}) +
         Tpl::fill("SUB %@.y, 1.0, %@.y;\nSUB %@, %@.y, %@;\nCMP %@, %@, 0.0, %@;\n", {t, tc, t, t, b, out, t, out});
}
