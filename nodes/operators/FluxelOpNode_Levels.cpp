/*
 * Sets up the Levels node, decides when it changes nothing, computes its curve on the CPU and
 * handles its histogram pass. Parameters are read by enum index, so parameterNames, create and
 * parameterUpgrades must agree on one order. With the histogram switch on, doBufferedKRRendering
 * draws the node and publishes the histogram; the data returns through
 * didReceiveRenderSideResultsWithController, which hands it to the editor's controller.
 */
#include "nodes/operators/FluxelOpNode_Levels.h"

#include <algorithm>
#include <cmath>

#include "engine/FluxelEditorServices.h"
#include "engine/FluxelNodeUIController.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelRenderKeys.h"
#include "nodes/operators/FluxelToneProgramText.h"

using tonetext::fill;
using tonetext::number;

void appendGammaStr(std::string& text, const std::string& destination, const std::string& source, bool affectAlpha,
                    float exponent) {
  // An infinite or NaN exponent writes zeros instead; without affectAlpha the destination's alpha
  // is then left as it was.
  if (!std::isfinite(exponent)) {
    text += fill(affectAlpha ? "MOV %@, 0.0; \n" : "MOV %@.rgb, 0.0; \n", {destination});
    return;
  }
  const std::string e = number(exponent), d = destination;
  text += fill("MAX %@, %@, 0.0;\n", {d, source});
  text += fill("POW_SAT %@.r, %@.r, %f; \nPOW_SAT %@.g, %@.g, %f; \nPOW_SAT %@.b, %@.b, %f; \n", {d, d, e, d, d, e, d, d, e});
  if (affectAlpha) text += fill("POW_SAT %@.a, %@.a, %f; \n", {d, d, e});
}

const std::vector<std::string>& FluxelOpNode_Levels::parameterNames() {
  static const std::vector<std::string> names{"Clip to 0-1",  "Affect alpha", "Effect opacity",
                                              "Input black",  "Input white",  "Gamma",
                                              "Output black", "Output white", "Show image histogram (faster if disabled)"};
  return names;
}

const FluxelNodeClass& FluxelOpNode_Levels::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Levels>(
      "FluxelOpNode_Levels",
      {.displayName = "Levels",
       .category = "Image",
       .description = "Changes the tone range of an image or value. (Levels doesn't do HDR gamma, use Gamma node "
                      "instead if needed.)",
       .iconName = "nodeicon_levels",
       .parameterNames = parameterNames(),
       .nodeUIControllerClass = std::string("FluxelNodeUIController_Levels"),
       .hasImageFloater = true});
  return k;
}

foundation::Ref<FluxelOpNode_Levels> FluxelOpNode_Levels::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Levels>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendClipParameter();
  node->parameters()[kClip]->setBoolValue(true);
  node->appendParameter(FluxelParameter::affectAlphaParamWithOwner(node.get()));
  node->appendOpacityParameter();
  node->appendFloatParameter("Input black", 0, 1, 0, true);
  node->appendFloatParameter("Input white", 0, 1, 1, true);
  node->appendFloatParameter("Gamma", 0, 4, 1, true);
  node->appendFloatParameter("Output black", 0, 1, 0, true);
  node->appendFloatParameter("Output white", 0, 1, 1, true);
  node->appendBooleanParameter(parameterNames()[kHistogram].c_str(), false);
  node->setOutputsFloat(true);
  return node;
}

// The counts chain: six parameters gain index 1 and become seven, gain index 2 and become eight,
// then gain index 8. The first two insertions move the five levels to their enum positions, so the
// entries must keep this order.
std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelOpNode_Levels::parameterUpgrades() const {
  // Six parameters, then "Affect alpha", then "Effect opacity", then the histogram switch.
  return {{6, kAffectAlpha, [](FluxelNode* o) { return FluxelParameter::affectAlphaParamWithOwner(o); }},
          {7, kOpacity, [](FluxelNode* o) { return FluxelParameter::effectOpacityParamWithOwner(o); }},
          {8, kHistogram, [](FluxelNode* o) {
             return FluxelParameter::makeBoolean(parameterNames()[kHistogram], o, false);
           }}};
}

bool FluxelOpNode_Levels::anyLevelPerPixel() const {
  for (int i = kInBlack; i <= kOutWhite; ++i)
    if (perPixel(i)) return true;
  return false;
}

// ----- no-op, typing, folding

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Levels::decideNoop() {
  // The type is set ahead of both returns, so it follows the clip switch and gamma even for a
  // no-op. Gamma counts as clipping because its powers saturate.
  const bool steep = isDriven(kGamma) || paramValue(kGamma, 1) != 1.0;
  setNodeType(clipEnabled() || steep ? kFluxelNodeType_ClippingOperator : kFluxelNodeType_Operator);
  // Matching ranges, such as 0.1 to 0.9 on both sides, cancel out only at gamma 1 and without
  // clipping.
  if (connected(0) && !anyLevelPerPixel() && paramValue(kGamma, 1) == 1.0 &&
      paramValue(kInBlack, 0) == paramValue(kOutBlack, 0) && paramValue(kInWhite, 1) == paramValue(kOutWhite, 1) &&
      !clipEnabled())
    return noop(port(0));
  return connected(0) ? notNoop() : noop();
}

// One colour driving a level makes the output a colour even for a scalar input; so does an
// unconnected input.
void FluxelOpNode_Levels::applyTyping() {
  bool colourLevel = false;
  for (int i = kInBlack; i <= kOutWhite; ++i) colourLevel = colourLevel || drivenByColour(i);
  const bool scalar = connected(0) && inputs()[0]->connectionIsScalar() && !colourLevel;
  setTypeTo(scalar ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
}

double FluxelOpNode_Levels::foldFunction() const {
  const double x = inputValue(0);
  const double inB = paramValue(kInBlack, 0), inW = paramValue(kInWhite, 1);
  const double outB = paramValue(kOutBlack, 0), outW = paramValue(kOutWhite, 1);
  const float g = float(paramValue(kGamma, 1));
  // Gamma 0 or a non-finite gamma becomes 0.000001, which keeps 1/gg finite.
  const double gg = (g == 0.0f || !std::isfinite(g)) ? 0.000001 : double(g);
  // Equal bounds scale by 0, as the program does.
  const double scale = inW - inB == 0.0 ? 0.0 : 1.0 / (inW - inB);
  // With input 0.2 to 0.6, gamma 2 and output 0 to 0.8, x = 0.3 gives 0.1 · 2.5 = 0.25, then 0.5,
  // then 0.4.
  const double p = std::pow((x - inB) * scale, 1.0 / gg);
  return (outW - outB) * p + outB;
}

// ----- buffered pass and side results

void FluxelOpNode_Levels::doBufferedKRRendering(FluxelKRSurfaceRequester* requester) {
  if (!requester) return;
  KRTextureRef texture = requester->inputKRTextureAtIndex(0);
  FluxelHistogramReadback::drawOwnPass(*requester, *this);
  // The texture of input 0 is published, so the histogram shows values before the levels are
  // applied.
  readback_.publish(*requester, texture, "-[FluxelOpNode_Levels doBufferedKRRendering:]");
}

void FluxelOpNode_Levels::didReceiveRenderSideResultsWithController(const foundation::Dictionary& results,
                                                                    foundation::Object*) {
  const foundation::Value* value = results.find(kFluxelRenderDataKey_SideBusMonitoring);
  const foundation::Data* data = value ? value->asData() : nullptr;
  if (!data) return;
  // The cast gives null for an absent controller or one that is no histogram sink, and the data is
  // then dropped.
  if (auto* sink = dynamic_cast<FluxelHistogramSink*>(nodeUIController())) sink->setHistogramData(data);
}
