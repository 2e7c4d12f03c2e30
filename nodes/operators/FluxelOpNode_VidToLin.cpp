/*
 * Applies a power curve to video values, either as program text or as a folded constant.
 * emitProgram picks the shortest form: a move for a fixed gamma of 1, one POW for a scalar, or a
 * floor and three POWs for a colour. The exponent may be a literal or come from a wired input.
 */
#include "nodes/operators/FluxelOpNode_VidToLin.h"

#include <cmath>

#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::fill;

const FluxelNodeClass& FluxelOpNode_VidToLin::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_VidToLin>(
      "FluxelOpNode_VidToLin",
      {.displayName = "Video to Linear",
       .category = "Colorspace",
       .description = "Converts footage to linear colorspace.",
       .iconName = "nodeicon_fromvideo",
       .packageID = std::string("com.cascor.fluxel.node.videotolinear"),
       .parameterNames = std::vector<std::string>{"Gamma"}});
  return k;
}

foundation::Ref<FluxelOpNode_VidToLin> FluxelOpNode_VidToLin::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_VidToLin>(name, kFluxelNodeType_ClippingOperator, {{"input color"}}, {{"value"}});
  node->appendFloatParameter("Gamma", 0, 3, 2.2);
  node->setOutputsFloat(true);
  return node;
}

double FluxelOpNode_VidToLin::foldFunction() const {
  // An input of 0.5 with gamma 2.2 gives about 0.218.
  const double f = std::pow(inputValue(0), gammaValue());
  return param(kGamma) && param(kGamma)->boolValue() ? double(clipToUnit(finiteForProgram(f))) : f;
}

std::optional<std::string> FluxelOpNode_VidToLin::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  const double g = gammaValue();
  // The wiring test is needed because a wired gamma can differ per pixel, whatever the number in
  // g.
  if (g == 1.0 && !gammaWired()) return fill("MOV %@, %@; \n", {out, in});
  // POW takes a scalar exponent: a colour driving the gamma gives its first channel.
  const std::string e = gammaWired() ? FluxelNode::enforceVariableIsScalar(valueText(kGamma, 2.2))
                                     : tonetext::number(g);
  if (!colourInput()) return fill("POW_SAT %@, %@, %@; \n", {out, in, e});
  // POW works on one scalar, hence one instruction per channel. The floor comes first since a
  // negative base has no usable power. MAX writes all four components of out, so the alphaCopy
  // text has to come after it.
  return fill("MAX %@, %@, 0.0; \nPOW_SAT %@.r, %@.r, %@; \nPOW_SAT %@.g, %@.g, %@; \nPOW_SAT %@.b, %@.b, %@;%@\n%@",
              {out, in, out, out, e, out, out, e, out, out, e, gammaWired() ? "" : " ", alphaCopy()});
}
