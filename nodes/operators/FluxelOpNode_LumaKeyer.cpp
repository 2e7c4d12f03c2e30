/*
 * Builds a key from a weighted sum of red, green and blue. keyText computes the raw key, lets the
 * base class remap it by the input levels, and hands both pieces of text to viewEnding for the
 * final output.
 */
#include "nodes/operators/FluxelOpNode_LumaKeyer.h"

#include "nodes/operators/FluxelProgramTemplate.h"

const FluxelNodeClass& FluxelOpNode_LumaKeyer::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_LumaKeyer>(
      "FluxelOpNode_LumaKeyer",
      {.displayName = "Luma Key",
       .category = "Composite",
       .description = "Keys based on luminance",
       .iconName = "nodeicon_lumakey",
       .parameterNames = std::vector<std::string>{"View", "Conversion function", "Input black", "Input white"}});
  return k;
}

foundation::Ref<FluxelOpNode_LumaKeyer> FluxelOpNode_LumaKeyer::create(const std::string& name, FluxelTree*) {
  auto node = buildKeyer<FluxelOpNode_LumaKeyer>(name, {{"input"}});
  // kConversion is 1, so index 0 must already be taken when this popup is appended; the levels
  // then follow at 2 and 3.
  node->appendPopupParameter("Conversion function", {"Rec. 709 (HD)", "Rec. 601 (SD)"}, 0);
  node->appendLevelParameters("Input black", 0.0, "Input white", 1.0);
  return node;
}

std::string FluxelOpNode_LumaKeyer::keyText(const std::string& out, const std::string& in) {
  const Levels l = levels(kInputBlack, kInputWhite);
  // A temporary is needed only when a remap follows; constant identity levels leave t empty.
  const std::string t = l.isIdentity() && !l.perPixel ? std::string() : temp();
  const std::string key = rawKeyDestination(l, out, t);
  // Both sets add up to 1, so white keys at 1. Pure green gives 0.7152 with the first item and
  // 0.587 with the second.
  const char* weights = popupIndex(kConversion) == 1 ? "{0.299, 0.587, 0.114, 0.0}" : "{0.2126, 0.7152, 0.0722, 0.0}";
  const std::string raw = FluxelProgramTemplate::fill("DP3_SAT %@, %@, %@; \n", {key, in, weights});
  return viewEnding(raw, remapText(l, out, key, t), out, in);
}
