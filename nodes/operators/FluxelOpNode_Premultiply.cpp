/*
 * Multiplies red, green and blue by alpha. Two separate switches control saturation: the clip
 * parameter acts on the colour product, and "Clip alpha to 0-1" acts on the alpha before it is
 * used as a factor. emitProgram has one form for separate variables and one for working in place.
 */
#include "nodes/operators/FluxelOpNode_Premultiply.h"

#include "nodes/operators/FluxelProgramTemplate.h"
#include "platform/foundation/Log.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Premultiply::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Premultiply>(
      "FluxelOpNode_Premultiply", {.displayName = "Premultiply",
                                   .category = "Composite",
                                   .description = "Premultiplies the image against black based on alpha.",
                                   .iconName = "nodeicon_premultiply",
                                   .parameterNames = std::vector<std::string>{"Clip to 0-1", "Clip alpha to 0-1"}});
  return k;
}

foundation::Ref<FluxelOpNode_Premultiply> FluxelOpNode_Premultiply::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Premultiply>(name, kFluxelNodeType_Operator, {{"input color"}}, {{"color"}});
  node->appendClipParameter();
  node->appendBooleanParameter("Clip alpha to 0-1", true);
  return node;
}

void FluxelOpNode_Premultiply::nodeConnectionsWereModified() {
  updateClipNodeType();
  setIsNoOp(!connected(0));
}

void FluxelOpNode_Premultiply::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelOperatorNode::initWithCoder(coder);
  // Documents with fewer than two parameters predate the alpha switch. It is appended behind what
  // they hold, with the default that create uses.
  if (parameters().size() > 1) return;
  foundation::logMessage("fluxelopnode_premultiply: old node decoded");
  appendParameter(FluxelParameter::makeBoolean("Clip alpha to 0-1", this, true));
}

std::optional<std::string> FluxelOpNode_Premultiply::emitProgram() {
  const std::string in = inVar(0), out = outVar(), s = sat();
  const std::string asat = boolParam(kClipAlpha) ? "_SAT" : "";
  // A scalar has no alpha to multiply by, so it is just copied.
  if (!sourceIsColour(0)) return Tpl::fill("MOV%@ %@, %@; \n", {s, out, in});
  // Alpha is written first because MUL reads it back from out. With red 0.4 and alpha 1.5,
  // clipping alpha gives red 0.4; without it the product is 0.6.
  if (out != in)
    return Tpl::fill("MOV%@ %@.a, %@.a; \nMUL%@ %@.rgb, %@, %@.a; \n", {asat, out, in, s, out, in, out});
  // In place, alpha is already where it belongs, so it needs an instruction only when it has to be
  // clamped.
  const std::string prefix = asat.empty() ? "" : Tpl::fill("MOV%@ %@.a, %@.a; \n", {"_SAT", in, in});
  return Tpl::fill("%@MUL%@ %@.rgb, %@, %@.a; \n", {prefix, s, out, in, in});
}
