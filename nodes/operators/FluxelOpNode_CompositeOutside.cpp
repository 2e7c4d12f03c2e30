/*
 * Supplies the alpha step of a mask that keeps input 1 where input 2 is transparent, multiplying
 * by one minus input 2's alpha. Both forms need a register for that difference: one borrows t.x,
 * the other takes a temporary.
 */
#include "nodes/operators/FluxelOpNode_CompositeOutside.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_CompositeOutside::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_CompositeOutside>(
      "FluxelOpNode_CompositeOutside", {.displayName = "Outside",
                                   .category = "Composite",
                                   .description = "Composites input 1 outside input 2 (unpremulting if necessary)",
                                   .iconName = "nodeicon_outside"});
  return k;
}

foundation::Ref<FluxelOpNode_CompositeOutside> FluxelOpNode_CompositeOutside::create(const std::string& name, FluxelTree*) {
  return buildMaskNode<FluxelOpNode_CompositeOutside>(name);
}

std::string FluxelOpNode_CompositeOutside::premultipliedAlphaText(const Operands& o, const std::string& t) const {
  // t.x is overwritten, so t's colour must be finished with by now, while t.a must still hold
  // input 1's alpha.
  return Tpl::fill("SUB %@.x, 1.0, %@%@; \nMUL %@.a, %@.a, %@.x; \n", {t, o.in2, o.a2, o.out, t, t});
}

std::string FluxelOpNode_CompositeOutside::straightAlphaText(const Operands& o) {
  // The difference is kept out of the output so that input 1's alpha survives if both share a
  // variable. Alphas 0.5 and 0.4 give 0.5 * (1 - 0.4) = 0.3.
  const std::string t = temp();
  return Tpl::fill("SUB %@.a, 1.0, %@%@; \nMUL %@.a, %@%@, %@.a; \n", {t, o.in2, o.a2, o.out, o.in1, o.a1, t});
}
