/*
 * Writes program text that multiplies red, green and blue by powers of two and mixes the input
 * back in by the opacity. decideNoop and applyTyping settle pass-through and port types.
 * emitProgram then writes a clamping copy, one MUL by constant factors, that MUL followed by a
 * per-pixel blend, or the form from perPixelText when an exposure varies per pixel.
 */
#include "nodes/operators/FluxelOpNode_Exposure.h"

#include <cmath>

#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::fill;
using tonetext::number;

const FluxelNodeClass& FluxelOpNode_Exposure::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Exposure>(
      "FluxelOpNode_Exposure",
      {.displayName = "Exposure",
       .category = "Image",
       .description = "Adjust image exposure (use in linear space; doesn't affect alpha)",
       .iconName = "nodeicon_exposure",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "RGB exposure", "Red exposure", "Green exposure",
                                                  "Blue exposure", "Effect opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_Exposure> FluxelOpNode_Exposure::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Exposure>(name, kFluxelNodeType_Operator, {{"input color"}}, {{"value"}});
  node->appendClipParameter();
  node->appendFloatParameter("RGB exposure", -4, 4, 0);
  node->appendFloatParameter("Red exposure", -4, 4, 0);
  node->appendFloatParameter("Green exposure", -4, 4, 0);
  node->appendFloatParameter("Blue exposure", -4, 4, 0);
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

bool FluxelOpNode_Exposure::anyChannelPerPixel() const {
  return isPerPixel(kRed) || isPerPixel(kGreen) || isPerPixel(kBlue);
}

bool FluxelOpNode_Exposure::anyExposurePerPixel() const { return isPerPixel(kExposure) || anyChannelPerPixel(); }

bool FluxelOpNode_Exposure::channelsAtZero() const {
  return paramValue(kRed, 0) == 0.0 && paramValue(kGreen, 0) == 0.0 && paramValue(kBlue, 0) == 0.0;
}

bool FluxelOpNode_Exposure::outputsFloat() const {
  if (!connected(0)) return false;
  FluxelNode* feeder = inputs()[0]->connectedNode();
  if (!feeder || !feeder->cachedOutputsFloat()) return false;
  // The loop relies on the parameters from kExposure to kOpacity being numbered without gaps.
  for (int i = kExposure; i <= kOpacity; ++i)
    if (isPerPixel(i)) return false;
  return channelsAtZero();
}

double FluxelOpNode_Exposure::foldFunction() const { return inputValue(0) * std::pow(2.0, paramValue(kExposure, 0)); }

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Exposure::decideNoop() {
  // With every multiplier at 1 the opacity would mix the input with itself, so it is not looked
  // at. Clipping rules this shortcut out, because values outside 0-1 still have to be clamped.
  if (!clipEnabled() && connected(0) && !anyExposurePerPixel() && allAtZero()) return noop(port(0));
  if (!connected(0)) return noop();
  if (opacityPerPixel()) return notNoop();
  if (opacitySettledAtZero()) return noop(port(0));
  return notNoop();
}

void FluxelOpNode_Exposure::applyTyping() {
  if (connected(0) && !sourceIsColour(0)) {
    // One factor for all channels keeps a scalar scalar. A channel exposure splits it: red at 1
    // stop turns 0.5 into (1, 0.5, 0.5), which needs a colour output.
    const bool scalarOut = channelsAtZero() && !anyChannelPerPixel();
    setInputTypeToOutputType(kFluxelPortDataType_Scalar, scalarOut ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
  } else {
    setInputTypeToOutputType(kFluxelPortDataType_Color, kFluxelPortDataType_Color);
  }
}

// The three multipliers 2^channel · 2^E, with a constant opacity folded in.
std::string FluxelOpNode_Exposure::constantFactorsText() {
  const float fE = float(std::pow(2.0, paramValue(kExposure, 0)));
  const double k = opacityPerPixel() ? 1.0 : paramValue(kOpacity, 1.0);
  // RGB 1, red 1 and opacity 0.5 give 2 · 2 · 0.5 + 0.5 = 2.5 for red and 1.5 for green and blue.
  // A per-pixel opacity cannot be folded, so k = 1 then leaves the factors at full strength for
  // the later LRP.
  auto factor = [&](int index) { return number(float(std::pow(2.0, paramValue(index, 0)) * fE * k + (1.0 - k))); };
  return "{" + factor(kRed) + ", " + factor(kGreen) + ", " + factor(kBlue) + ", 1.0}";
}

std::string FluxelOpNode_Exposure::perPixelText(const std::string& target, const std::string& innerSat,
                                                const std::string& tail) {
  const std::string in = inVar(0);
  // The powers are written before the input is read, and the output may be the same variable as
  // the input, so the scratch is never the output itself.
  const std::string w = target != outVar() ? target : temp();
  // EX2 takes a scalar operand: a colour driver gives its first channel.
  auto scalarText = [this](int index) { return FluxelNode::enforceVariableIsScalar(valueText(index, 0)); };
  const std::string vE = scalarText(kExposure);
  if (!anyChannelPerPixel() && channelsAtZero()) {
    const std::string dest = sourceIsColour(0) ? tonetext::masked(target, ".rgb") : target;
    return fill("EX2 %@.a, %@; \nMUL%@ %@, %@, %@.a;\n%@", {w, vE, innerSat, dest, in, w, tail});
  }
  // w.a holds the overall power and w.rgb the channel powers; the first MUL joins them. RGB 1 and
  // red 2 give 2 · 4 = 8 for red.
  return fill("EX2 %@.a, %@;\nEX2 %@.r, %@;\nEX2 %@.g, %@;\nEX2 %@.b, %@;\nMUL %@, %@, %@.a;\nMUL%@ %@, %@, %@;\n%@",
              {w, vE, w, scalarText(kRed), w, scalarText(kGreen), w, scalarText(kBlue), w, w, w, innerSat,
               tonetext::masked(target, ".rgb"), in, w, tail});
}

std::optional<std::string> FluxelOpNode_Exposure::emitProgram() {
  const std::string out = outVar(), in = inVar(0), s = sat();
  if (allAtZero() && !anyExposurePerPixel()) return fill("MOV%@ %@, %@; \n", {s, out, in});
  const bool settled = opacitySettledAtOne();
  const std::string t = settled ? std::string() : temp();
  const std::string target = settled ? out : t;
  // The clamp belongs on the last colour write. Input 0.5 at 2 stops is 2, and half opacity gives
  // 1.25, clamped to 1; clamping before the blend would give 0.75.
  const std::string innerSat = settled ? s : std::string();
  const std::string mix =
      settled ? std::string()
              : fill("LRP%@ %@, %@, %@, %@; \n", {s, tonetext::masked(out, ".rgb"), opacityText(), t, in});
  // The output's alpha is the input's: colour inputs copy it; a scalar input
  // feeding a colour output gives its value, as the constant form does.
  std::string alpha;
  if (out != in && !tonetext::dotted(out))
    alpha = sourceIsColour(0) ? fill("MOV%@ %@.a, %@.a;\n", {innerSat, out, in})
                              : fill("MOV%@ %@.a, %@;\n", {innerSat, out, in});
  if (!anyExposurePerPixel()) {
    // The fourth factor, 1.0, already carries alpha through, so the separate alpha text is left
    // out here.
    if (!opacityPerPixel()) return fill("MUL%@ %@, %@, %@;\n", {s, out, in, constantFactorsText()});
    return fill("MUL %@, %@, %@;\nLRP%@ %@, %@, %@, %@; \n",
                {t, in, constantFactorsText(), s, tonetext::masked(out, ".rgb"), opacityText(), t, in}) +
           alpha;
  }
  return perPixelText(target, innerSat, alpha + mix);
}
