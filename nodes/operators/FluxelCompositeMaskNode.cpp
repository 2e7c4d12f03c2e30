/*
 * Generates the part of the mask program that handles input 1's colour, then appends the alpha
 * text supplied by the subclass.
 */
#include "nodes/operators/FluxelCompositeMaskNode.h"

#include "nodes/operators/FluxelProgramTemplate.h"

std::optional<std::string> FluxelCompositeMaskNode::emitProgram() {
  Operands o;
  o.out = outVar();
  o.in1 = inVar(0);
  o.in2 = inVar(1);
  o.sat = sat();
  // With one input missing the other is passed through unmasked.
  if (!connected(0) || !connected(1))
    return FluxelProgramTemplate::fill("MOV%@ %@, %@; \n", {o.sat, o.out, connected(0) ? o.in1 : o.in2});
  o.a1 = sourceIsColour(0) ? ".a" : "";
  o.a2 = sourceIsColour(1) ? ".a" : "";
  if (boolParam(kPremultiplied)) {
    const std::string t = temp();
    // The small addend keeps the reciprocal finite at zero alpha. With alpha 0.5, a stored 0.3
    // becomes about 0.6. Only rgb of the output is written, so input 1's alpha survives even when
    // both share a variable.
    return FluxelProgramTemplate::fill("ADD %@.a, %@%@, 0.0000001; \nRCP %@.x, %@.a; \nMUL%@ %@.rgb, %@, %@.x; \n",
                                       {t, o.in1, o.a1, t, t, o.sat, o.out, o.in1, t}) +
           premultipliedAlphaText(o, t);
  }
  // Computing in input 1's own variable, the colour is already in place
  // unless it is to be clipped.
  std::string colour;
  if (o.out != o.in1 || clipEnabled())
    colour = FluxelProgramTemplate::fill("MOV%@ %@.rgb, %@; \n", {o.sat, o.out, o.in1});
  return colour + straightAlphaText(o);
}
