/*
 * Builds a key from how far the screen colour's channel exceeds the other two, then stretches it
 * between the black and white levels. The key goes straight to the output, or in the composite
 * view waits in a temporary's alpha until the colour lines are written.
 */
#include "nodes/operators/FluxelOpNode_ColorDifferenceKeyer.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_ColorDifferenceKeyer::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_ColorDifferenceKeyer>(
      "FluxelOpNode_ColorDifferenceKeyer",
      {.displayName = "Color Difference Key",
       .category = "Composite",
       .description = "Keys based on channel differences",
       .iconName = "nodeicon_colordifference",
       .parameterNames =
           std::vector<std::string>{"View", "Screen color", "Subtract", "Input black", "Input white"}});
  return k;
}

foundation::Ref<FluxelOpNode_ColorDifferenceKeyer> FluxelOpNode_ColorDifferenceKeyer::create(const std::string& name,
                                                                                             FluxelTree*) {
  auto node = buildKeyer<FluxelOpNode_ColorDifferenceKeyer>(name, {{"input"}});
  node->appendPopupParameter("Screen color", {"green", "blue"}, 0);
  // The item order must match the cases in keyText; the average is the default.
  node->appendPopupParameter("Subtract",
                             {"2nd channel (greenscreen: red, bluescreen: green)",
                              "3rd channel (greenscreen: blue, bluescreen: red)", "average of 2nd and 3rd channels",
                              "max of 2nd and 3rd channels", "min of 2nd and 3rd channels"},
                             2);
  node->appendLevelParameters("Input black", 0.0, "Input white", 1.0);
  return node;
}

std::string FluxelOpNode_ColorDifferenceKeyer::differenceRemap(const Levels& l, const std::string& kd,
                                                               const std::string& dd, const std::string& t) const {
  // Computes (difference − black) ÷ (white − black), using red and green of the temporary as
  // scratch. Black 0.2 and white 0.7 give a factor of 2 and an offset of −0.4, so a difference of
  // 0.45 becomes 0.5.
  if (l.perPixel)
    return Tpl::fill("SUB %@.r, %@, %@;\nRCP %@.r, %@.r;\nMUL %@.g, %@, %@.r; \nSUB %@.g, 0.0, %@.g; \n"
                     "MAD_SAT %@, %@, %@.r, %@.g;\n",
                     {t, l.whiteText, l.blackText, t, t, t, l.blackText, t, t, t, kd, dd, t, t});
  // No line is emitted here, so keyText must already have aimed the difference at the key's
  // destination.
  if (l.isIdentity()) return "";
  // The difference was saturated when computed, so 1 minus it needs no clamp.
  if (l.isInversion()) return Tpl::fill("SUB %@, 1.0, %@.a; \n", {kd, t});
  return Tpl::fill("MAD_SAT %@, %@.a, %f, %f; \n", {kd, t, Tpl::number(l.scale), Tpl::number(l.offset)});
}

std::string FluxelOpNode_ColorDifferenceKeyer::keyText(const std::string& out, const std::string& in) {
  const std::string t = temp();
  const Levels l = levels(kInputBlack, kInputWhite);
  const std::string kd = compositeView() ? t + ".a" : out;
  // With identity levels and no composite view the difference is the key and skips the temporary.
  const std::string dd = !compositeView() && l.isIdentity() ? out : t + ".a";
  const bool blue = popupIndex(kScreenColor) == 1;
  const std::string p = blue ? "b" : "g", c2 = blue ? "g" : "r", c3 = blue ? "r" : "b";
  const std::string remap = differenceRemap(l, kd, dd, t);
  std::string text;
  // SUB_SAT turns negative differences into 0. For a green screen and input (0.3, 0.8, 0.5), cases
  // 0 and 1 give 0.5 and 0.3, the average 0.4, the maximum 0.3 and the minimum 0.5.
  switch (popupIndex(kSubtract, 2)) {
    case 0: text = Tpl::fill("SUB_SAT %@, %@.%@, %@.%@; \n%@", {dd, in, p, in, c2, remap}); break;
    case 1: text = Tpl::fill("SUB_SAT %@, %@.%@, %@.%@; \n%@", {dd, in, p, in, c3, remap}); break;
    case 3:
      text = Tpl::fill("MAX %@.a, %@.%@, %@.%@; \nSUB_SAT %@, %@.%@, %@.a; \n%@", {t, in, c2, in, c3, dd, in, p, t, remap});
      break;
    case 4:
      text = Tpl::fill("MIN %@.a, %@.%@, %@.%@; \nSUB_SAT %@, %@.%@, %@.a; \n%@", {t, in, c2, in, c3, dd, in, p, t, remap});
      break;
    default:  // the average (item 2)
      text = Tpl::fill("LRP %@.a, 0.5, %@.%@, %@.%@; \nSUB_SAT %@, %@.%@, %@.a; \n%@", {t, in, c2, in, c3, dd, in, p, t, remap});
  }
  if (!compositeView()) return text;
  // Alpha is moved in last, so whatever the colour lines leave in the output's alpha is replaced
  // by the key.
  return Tpl::fill("%@%@MOV %@.a, %@.a; \n", {text, rgbText(out, in), out, t});
}
