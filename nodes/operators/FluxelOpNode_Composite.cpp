/*
 * Decides whether blending two images needs a program at all, and writes that program if so.
 * decideNoop settles the node type and passes an input straight through where it can; emitProgram
 * copies a lone image or hands two images to blendBothImages. That method prepares the operands,
 * folds the opacity into the alpha and lets FluxelCompositeBlendTemplates supply the text for the
 * mode. Loading an older document first brings its ports and parameters to the layout the fixed
 * indices expect.
 */
#include "nodes/operators/FluxelOpNode_Composite.h"

#include "nodes/operators/FluxelCompositeBlendTemplates.h"
#include "nodes/operators/FluxelProgramTemplate.h"
#include "platform/foundation/Format.h"

using foundation::format;
using foundation::Ref;
using Tpl = FluxelProgramTemplate;

namespace {

Ref<FluxelParameter> makeBlendModeParameter(FluxelNode* owner) {
  // The position in this list is the mode number passed to the blend templates, and kModeScreen =
  // 5 and kModeCount = 10 depend on it. Reordering the items would change the meaning of a stored
  // selection.
  return FluxelParameter::makePopup("Blend mode", owner,
                                    {"normal", "add", "subtract", "lighten", "darken", "screen (not HDR)", "multiply",
                                     "difference", "inverse difference", "exclusion"},
                                    0);
}

}  // namespace

const FluxelNodeClass& FluxelOpNode_Composite::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Composite>(
      "FluxelOpNode_Composite", {.displayName = "Over",
                                 .category = "Composite",
                                 .description = "Composites foreground over background, using foreground's alpha.",
                                 .iconName = "nodeicon_composite"});
  return k;
}

Ref<FluxelOpNode_Composite> FluxelOpNode_Composite::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Composite>(name, kFluxelNodeType_Operator,
                                            {{"foreground"}, {"alpha", kFluxelPortDataType_Scalar}, {"background"}},
                                            {{"color"}});
  // Parameters must be appended in this order, clip, premultiplied, blend mode, opacity, to match
  // the indices 0 to 3.
  node->appendClipParameter();
  node->appendBooleanParameter("Foreground is premultiplied", false);
  node->createBlendingModeParams();
  return node;
}

void FluxelOpNode_Composite::createBlendingModeParams() {
  appendParameter(makeBlendModeParameter(this));
  appendOpacityParameter();
}

// ----- decoding

std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelOpNode_Composite::parameterUpgrades() const {
  // Two parameters (clip, premultiplied): both blending parameters are added;
  // a list that stops after the blend mode gains the opacity alone.
  return {{2, -1, [](FluxelNode* owner) { return makeBlendModeParameter(owner); }},
          {3, -1, [](FluxelNode* owner) { return FluxelParameter::effectOpacityParamWithOwner(owner); }}};
}

void FluxelOpNode_Composite::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelOperatorNode::initWithCoder(coder);
  // With two inputs the background sits at index 1; inserting the alpha there moves it to index 2,
  // where kBackground looks for it.
  if (inputCount() == 2) insertInputPort(foundation::make<FluxelInput>(kFluxelPortDataType_Scalar, "alpha"), kAlpha);
  if (FluxelParameter* opacity = param(kOpacity); opacity && opacity->name() != "Effect opacity")
    opacity->setName("Effect opacity");
}

// ----- no-op

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Composite::decideNoop() {
  const bool fg = connected(kForeground), bg = connected(kBackground);
  // Screen counts as clipping only when both images are connected, so a lone image in that mode
  // can still be passed through.
  const bool clips = clipEnabled() || (popupIndex(kBlendMode) == kModeScreen && fg && bg);
  setNodeType(clips ? kFluxelNodeType_ClippingOperator : kFluxelNodeType_Operator);
  if (!fg && !bg) return noop();
  if (!clips && !bg) return noop(port(kForeground));
  if (!clips && !fg) return noop(port(kBackground));
  if (clips && !bg) return notNoop();
  // The tests above have returned for a missing background, so the background is connected here;
  // at zero opacity the foreground contributes nothing to it.
  if (opacitySettledAtZero()) return noop(port(kBackground));
  return notNoop();
}

// ----- program text

std::optional<std::string> FluxelOpNode_Composite::emitProgram() {
  const std::string out = outVar();
  const std::string fg = inVar(kForeground), bg = inVar(kBackground), al = inVar(kAlpha);
  // A lone image reaches this point when it has to be clipped, so the MOV carries the saturate
  // suffix; blend mode and opacity play no part.
  if (connected(kForeground) != connected(kBackground))
    return format("MOV%s %s, %s; \n", sat().c_str(), out.c_str(), (connected(kForeground) ? fg : bg).c_str());
  return blendBothImages(out, fg, bg, al);
}

std::optional<std::string> FluxelOpNode_Composite::blendBothImages(const std::string& out, const std::string& fg,
                                                                   const std::string& bg, const std::string& al) {
  const std::string op = opacityText();
  const int64_t mode = popupIndex(kBlendMode);
  bool premultiplied = boolParam(kPremultiplied);
  // A scalar foreground has no alpha component, so its own value serves as the alpha.
  const std::string fgA = fg + (sourceIsColour(kForeground) ? ".a" : "");
  std::string t;
  FluxelCompositeOperands o;
  o.fg = o.FG = fg;
  o.bg = bg;
  o.bgA = sourceIsColour(kBackground) ? ".a" : "";
  o.sat = sat();
  o.A = connected(kAlpha) ? al : fgA;
  if (!opacitySettledAtOne()) {
    // The opacity scales the alpha into a temporary; a premultiplied
    // foreground is first divided by its alpha and then blended straight.
    t = temp();
    const std::string srcA = o.A;
    if (premultiplied) {
      // The floor of 0.0000001 keeps RCP from dividing by zero where the alpha is 0. For a
      // premultiplied colour of 0.3, alpha 0.6 and opacity 0.5, t.rgb becomes 0.5 and t.a then
      // becomes 0.3.
      o.pre = Tpl::fill("MAX %@.a, %@, 0.0000001; \nRCP %@.x, %@.a; \nMUL%@ %@.rgb, %@, %@.x; \n",
                        {t, srcA, t, t, o.sat, t, fg, t});
      o.FG = t;
    }
    // This overwrites the floored alpha in t.a, so it must follow the RCP that reads it.
    o.pre = Tpl::fill("%@MUL %@.a, %@, %@; \n", {o.pre, t, srcA, op});
    o.A = t + ".a";
    premultiplied = false;
  }
  if (mode < 0 || mode >= kModeCount) return std::string();
  // A temporary is already held if the opacity was folded in, so another is taken only when t is
  // still empty.
  if (t.empty() && FluxelCompositeBlendTemplates::usesTemporary(mode, premultiplied)) t = temp();
  // t is captured by value, so this closure must be made after t has its final name.
  o.t = [t] { return t; };
  o.u = [this] { return freshTemp(); };
  // Computing in place in the foreground's or background's variable, a form
  // that reads an input after its first write computes into a temporary and
  // copies it out last. This also keeps Direct3D's LRP off its own sources.
  const bool aliased = FluxelCompositeBlendTemplates::readsAfterWriting(mode, premultiplied, out, o.A, bg);
  o.dest = aliased ? freshTemp() : out;
  std::string text = FluxelCompositeBlendTemplates::text(mode, premultiplied, o);
  if (aliased) text += Tpl::fill("MOV %@, %@; \n", {out, o.dest});
  return text;
}
