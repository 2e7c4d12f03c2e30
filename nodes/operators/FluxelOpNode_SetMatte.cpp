/*
 * Combines the RGB of one input with an alpha taken from a second one. decideNoop sets the node
 * type from the clip switches and passes a colour input straight through when there is nothing to
 * change. Otherwise emitProgram writes RGB and alpha with separate masked moves, so each can
 * saturate on its own.
 */
#include "nodes/operators/FluxelOpNode_SetMatte.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_SetMatte::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_SetMatte>(
      "FluxelOpNode_SetMatte",
      {.displayName = "Set Matte",
       .category = "Composite",
       .description = "Set Matte will take Matte's alpha channel, or any scalar input on Matte.",
       .iconName = "nodeicon_setmatte",
       .parameterNames = std::vector<std::string>{"Clip RGB to 0-1", "Clip alpha to 0-1"}});
  return k;
}

foundation::Ref<FluxelOpNode_SetMatte> FluxelOpNode_SetMatte::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_SetMatte>(name, kFluxelNodeType_ClippingOperator, {{"input"}, {"matte"}}, {{"color"}});
  node->appendBooleanParameter("Clip RGB to 0-1", false);
  node->appendBooleanParameter("Clip alpha to 0-1", true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_SetMatte::decideNoop() {
  const bool clipRGB = boolParam(kClipRGB);
  // The type is refreshed before any return, so it follows the clip switches even when the node
  // turns out to be a no-op.
  setNodeType(clipRGB || boolParam(kClipAlpha) ? kFluxelNodeType_ClippingOperator : kFluxelNodeType_Operator);
  // The alpha clip does not prevent the pass-through, because without a matte the program ignores
  // that switch too.
  if (connected(kInput) && !connected(kMatte) && sourceIsColour(kInput) && !clipRGB) return noop(port(kInput));
  return connected(kInput) ? notNoop() : noop();
}

std::optional<std::string> FluxelOpNode_SetMatte::emitProgram() {
  const std::string out = outVar(), in = inVar(kInput), m = inVar(kMatte);
  const std::string satC = boolParam(kClipRGB) ? "_SAT" : "", satA = boolParam(kClipAlpha) ? "_SAT" : "";
  // This single move covers all four components, so the RGB clip also saturates alpha here.
  if (!connected(kMatte)) return Tpl::fill("MOV%@ %@, %@; \n", {satC, out, in});
  const std::string matte = sourceIsColour(kMatte) ? m + ".a" : m;
  std::string text;
  // Skipped when the colour is already in place and needs no clipping. The .rgb mask leaves out.a
  // alone, so a colour matte sharing that variable still has its alpha for the next move.
  if (out != in || !satC.empty()) text += Tpl::fill("MOV%@ %@.rgb, %@;\n", {satC, out, in});
  if (out != matte) text += Tpl::fill("MOV%@ %@.a, %@;\n", {satA, out, matte});
  return text;
}
