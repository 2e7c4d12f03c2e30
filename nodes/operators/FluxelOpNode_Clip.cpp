/*
 * Clamps a colour or scalar between two bounds, either as a folded number or as MAX and MIN
 * program lines, with a blend towards the input when opacity is not settled at one.
 */
#include "nodes/operators/FluxelOpNode_Clip.h"

#include <algorithm>

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Clip::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Clip>(
      "FluxelOpNode_Clip", {.displayName = "Clip",
                            .category = "Math",
                            .description = "Clips the input color within the given range.",
                            .iconName = "nodeicon_clip"});
  return k;
}

foundation::Ref<FluxelOpNode_Clip> FluxelOpNode_Clip::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Clip>(name, kFluxelNodeType_ClippingOperator, {{"input color"}}, {{"color"}});
  node->appendFloatParameter("Clip below", -10.0, 10.0, 0.0, true);
  node->appendFloatParameter("Clip above", -10.0, 10.0, 1.0, true);
  node->appendOpacityParameter();
  // The bounds range from −10 to 10, so results can lie outside 0 to 1.
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_Clip::decideNoop() {
  if (!connected(0)) return noop();
  if (opacityPerPixel()) return notNoop();
  if (opacitySettledAtZero()) return noop(port(0));
  // Even the widest bounds still clip, so no pair of bounds counts as a pass-through.
  return notNoop();
}

// One colour-driven bound is enough to make a scalar input's result a colour. With no input and no
// such bound the type stays as it was.
void FluxelOpNode_Clip::applyTyping() {
  const bool colourBound = (isPerPixel(kLow) && drivenByColour(kLow)) || (isPerPixel(kHigh) && drivenByColour(kHigh));
  if (connected(0))
    setTypeTo(sourceIsColour(0) || colourBound ? kFluxelPortDataType_Color : kFluxelPortDataType_Scalar);
  else if (colourBound)
    setTypeTo(kFluxelPortDataType_Color);
}

double FluxelOpNode_Clip::foldFunction() const {
  const double x = inputValue(0);
  // An upper bound of 0.1 therefore comes back as the nearest float, while a lower bound of 0.1
  // keeps its double value.
  const float below = float(std::min(float(x), float(paramValue(kHigh, 1.0))));  // single precision
  return std::max(paramValue(kLow, 0.0), double(below));
}

std::optional<std::string> FluxelOpNode_Clip::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  const bool constantBounds = !isPerPixel(kLow) && !isPerPixel(kHigh);
  // MOV_SAT clamps to exactly 0 to 1, so this case needs no temporary.
  if (constantBounds && paramValue(kLow, 0.0) == 0.0 && paramValue(kHigh, 1.0) == 1.0 && opacitySettledAtOne())
    return format("MOV_SAT %s, %s;\n", out.c_str(), in.c_str());
  const std::string lo = valueText(kLow, 0.0), hi = valueText(kHigh, 1.0), t = temp();
  if (opacitySettledAtOne())
    return format("MAX %s, %s, %s; \nMIN %s, %s, %s; \n", t.c_str(), in.c_str(), lo.c_str(), out.c_str(), t.c_str(),
                  hi.c_str());
  // The clipped value stays in the temporary because the blend still reads the input. Input 3
  // clipped to 1 at opacity 0.25 gives 0.25 + 0.75 · 3 = 2.5, so a blended result may exceed the
  // bounds.
  return format("MAX %s, %s, %s; \nMIN %s, %s, %s; \nLRP %s, %s, %s, %s; \n", t.c_str(), in.c_str(), lo.c_str(),
                t.c_str(), t.c_str(), hi.c_str(), out.c_str(), opacityText().c_str(), t.c_str(), in.c_str());
}
