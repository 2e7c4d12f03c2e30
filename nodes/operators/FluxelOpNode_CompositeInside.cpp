/*
 * Supplies the one step that sets this mask apart: the text that multiplies the two alphas.
 * FluxelCompositeMaskNode calls for either the premultiplied or the straight form, and
 * buildMaskNode sets up the node.
 */
#include "nodes/operators/FluxelOpNode_CompositeInside.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_CompositeInside::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_CompositeInside>(
      "FluxelOpNode_CompositeInside", {.displayName = "Inside",
                                   .category = "Composite",
                                   .description = "Composites input 1 within input 2 (unpremulting if necessary)",
                                   .iconName = "nodeicon_inside"});
  return k;
}

foundation::Ref<FluxelOpNode_CompositeInside> FluxelOpNode_CompositeInside::create(const std::string& name, FluxelTree*) {
  return buildMaskNode<FluxelOpNode_CompositeInside>(name);
}

std::string FluxelOpNode_CompositeInside::premultipliedAlphaText(const Operands& o, const std::string& t) const {
  // t.a must already hold input 1's alpha. With 0.5 there and 0.4 in input 2, the output alpha is
  // 0.2.
  return Tpl::fill("MUL %@.a, %@.a, %@%@; \n", {o.out, t, o.in2, o.a2});
}

std::string FluxelOpNode_CompositeInside::straightAlphaText(const Operands& o) {
  // Input 1's alpha is read directly, so this form needs no temporary.
  return Tpl::fill("MUL %@.a, %@%@, %@%@; \n", {o.out, o.in1, o.a1, o.in2, o.a2});
}
