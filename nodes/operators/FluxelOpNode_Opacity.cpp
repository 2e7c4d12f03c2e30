/*
 * Changes the alpha of its input and leaves the colour channels unscaled. decideNoop passes the
 * input through when there is nothing to do; otherwise emitProgram copies the input and then
 * overwrites the alpha.
 */
#include "nodes/operators/FluxelOpNode_Opacity.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Opacity::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Opacity>(
      "FluxelOpNode_Opacity", {.displayName = "Opacity",
                               .category = "Composite",
                               .description = "Affect the opacity of the input.",
                               .iconName = "nodeicon_opacity",
                               .parameterNames = std::vector<std::string>{"Clip to 0-1", "Opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_Opacity> FluxelOpNode_Opacity::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Opacity>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendClipParameter();
  // The default of 1 makes a new node a pass-through until the value is changed or wired.
  node->appendFloatParameter("Opacity", 0.0, 1.0, 1.0);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Opacity::decideNoop() {
  if (!connected(0)) return noop(port(0));
  // A per-pixel opacity can vary, so it is ruled out before the constant is compared. The match is
  // exact: 0.999 still emits a program.
  if (!isPerPixel(kOpacityValue) && paramValue(kOpacityValue, 1.0) == 1.0) return noop(port(0));
  return notNoop();
}

std::optional<std::string> FluxelOpNode_Opacity::emitProgram() {
  const std::string in = inVar(0), out = outVar(), s = sat();
  const std::string op = isPerPixel(kOpacityValue) ? paramVar(kOpacityValue)
                                                   : Tpl::number(paramValue(kOpacityValue, 1.0));
  // The MOV writes four channels, so the alpha line has to come second. Under the .a mask MUL uses
  // the input's alpha: 0.8 at opacity 0.5 gives 0.4. A scalar input has no alpha to scale, so the
  // opacity itself is written.
  if (sourceIsColour(0)) return Tpl::fill("MOV%@ %@, %@; \nMUL%@ %@.a, %@, %@; \n", {s, out, in, s, out, in, op});
  return Tpl::fill("MOV%@ %@, %@; \nMOV%@ %@.a, %@; \n", {s, out, in, s, out, op});
}
