/*
 * Divides a colour by its own alpha through a reciprocal held in a temporary. Connection changes
 * update the node type and the no-op flag, and emitProgram then chooses between a plain copy for a
 * scalar and the division for a colour.
 */
#include "nodes/operators/FluxelOpNode_Unpremultiply.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Unpremultiply::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Unpremultiply>(
      "FluxelOpNode_Unpremultiply", {.displayName = "Unpremultiply",
                                     .category = "Composite",
                                     .description = "Removes premultiplied black matte from input color.",
                                     .iconName = "nodeicon_unpremultiply"});
  return k;
}

foundation::Ref<FluxelOpNode_Unpremultiply> FluxelOpNode_Unpremultiply::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Unpremultiply>(name, kFluxelNodeType_Operator, {{"input color"}}, {{"color"}});
  node->appendClipParameter();
  return node;
}

void FluxelOpNode_Unpremultiply::nodeConnectionsWereModified() {
  updateClipNodeType();
  setIsNoOp(!connected(0));
}

std::optional<std::string> FluxelOpNode_Unpremultiply::emitProgram() {
  const std::string in = inVar(0), out = outVar(), s = sat();
  // A scalar has no separate alpha to divide by.
  if (!sourceIsColour(0)) return Tpl::fill("MOV%@ %@, %@; \n", {s, out, in});
  const std::string t = temp();
  // The floor keeps RCP finite at zero alpha, where black stays black. RGB 0.25 with alpha 0.5 is
  // multiplied by 2 and gives 0.5. Only the RGB write carries the clip suffix.
  const std::string text = Tpl::fill("MAX %@.a, %@.a, 0.0000001; \nRCP %@.x, %@.a; \nMUL%@ %@.rgb, %@, %@.x; \n",
                                     {t, in, t, t, s, out, in, t});
  // The writes are masked to RGB, so a shared variable still holds its original alpha and needs no
  // copy.
  if (out == in) return text;
  return Tpl::fill("%@MOV %@.a, %@.a;\n", {text, out, in});
}
