/*
 * Writes a power curve as fragment program text, and as plain arithmetic for a constant input.
 * emitProgram first settles where the exponent comes from: a literal, the cached number of a
 * connected source, or a per-pixel variable. It then emits scalar or per-channel instructions and
 * ends with alphaLine. kSetAlpha and kGamma index the parameter list that create builds, so the
 * enum and the build order have to change together.
 */
#include "nodes/operators/FluxelOpNode_LinToVid.h"

#include <cmath>

#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::fill;
using tonetext::number;

const FluxelNodeClass& FluxelOpNode_LinToVid::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_LinToVid>(
      "FluxelOpNode_LinToVid",
      {.displayName = "Linear to Video",
       .category = "Colorspace",
       .description = "Converts footage from linear colorspace to video colorspace.",
       .iconName = "nodeicon_tovideo",
       .packageID = std::string("com.cascor.fluxel.node.lineartovideo"),
       .parameterNames = std::vector<std::string>{"Set alpha to full opacity", "Gamma"}});
  return k;
}

foundation::Ref<FluxelOpNode_LinToVid> FluxelOpNode_LinToVid::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_LinToVid>(name, kFluxelNodeType_ClippingOperator, {{"input color"}}, {{"value"}});
  node->appendFloatParameter("Gamma", 0, 3, 2.2);
  node->setOutputsFloat(true);
  node->createNewParamsCascorV151();
  return node;
}

// Has to run after "Gamma" is appended: the insertion at the front moves it from index 0 to
// kGamma. A second call would insert another switch and shift it again.
void FluxelOpNode_LinToVid::createNewParamsCascorV151() {
  std::vector<foundation::Ref<FluxelParameter>> list = parameters();
  list.insert(list.begin(), FluxelParameter::makeBoolean("Set alpha to full opacity", this, true));
  setParameters(std::move(list));
}

std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelOpNode_LinToVid::parameterUpgrades() const {
  // Documents from before the alpha switch hold "Gamma" alone.
  return {{1, 0, [](FluxelNode* owner) { return FluxelParameter::makeBoolean("Set alpha to full opacity", owner, true); }}};
}

double FluxelOpNode_LinToVid::foldFunction() const {
  // With gamma 2.2 the exponent is about 0.4545, so an input of 0.5 gives about 0.73.
  const double f = std::pow(inputValue(0), 1.0 / gammaValue());
  return param(kGamma) && param(kGamma)->boolValue() ? double(clipToUnit(finiteForProgram(f))) : f;
}

// Returns empty text when there is nothing to set, so emitProgram can append it unconditionally.
// Placed last, its 1.0 replaces whatever alpha the earlier instructions wrote.
std::string FluxelOpNode_LinToVid::alphaLine() {
  if (!boolParam(kSetAlpha) || connectionType() != kFluxelPortDataType_Color) return "";
  return fill("MOV %@.a, 1.0;\n", {outVar()});
}

std::optional<std::string> FluxelOpNode_LinToVid::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  float p = float(1.0 / gammaValue());
  // An exponent of 1 needs no power. A connected gamma is excluded because p takes the source's
  // cached value only on the next line.
  if (p == 1.0f && !gammaConnected()) return fill("MOV %@, %@; \n", {out, in}) + alphaLine();
  if (gammaConnected() && !gammaWired()) p = float(1.0 / double(param(kGamma)->input()->connectedNode()->cachedFloatValue()));
  std::string text;
  if (gammaWired()) {
    // t.r holds the offset gamma and t.g its reciprocal, the exponent that the POW_SAT lines
    // share.
    const std::string t = temp(), vg = valueText(kGamma, 2.2);
    if (colourInput())
      text = fill("ADD %@.r, %@, 0.0000001; \nRCP %@.g, %@.r; \nPOW_SAT %@.r, %@.r, %@.g; \nPOW_SAT %@.g, %@.g, %@.g; \n"
                  "POW_SAT %@.b, %@.b, %@.g; \n%@",
                  {t, vg, t, t, out, in, t, out, in, t, out, in, t, alphaCopy()});
    else
      text = fill("ADD %@.r, %@, 0.0000001; \nRCP %@.g, %@.r; \nPOW_SAT %@, %@, %@.g; \n", {t, vg, t, t, out, in, t});
  } else {
    const std::string P = number(p);
    if (colourInput())
      text = fill("POW_SAT %@.r, %@.r, %f; \nPOW_SAT %@.g, %@.g, %f; \nPOW_SAT %@.b, %@.b, %f; \n%@",
                  {out, in, P, out, in, P, out, in, P, alphaCopy()});
    else
      text = fill("POW_SAT %@, %@, %f; \n", {out, in, P});
  }
  return text + alphaLine();
}
