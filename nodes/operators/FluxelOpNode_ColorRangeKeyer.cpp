/*
 * Writes program text that turns a colour into a key by remapping red, green and blue separately
 * and adding the results. keyText reads a Levels for each channel and picks one of two forms:
 * literal scales and offsets when all bounds are constant, or registers filled by channelText when
 * at least one bound varies per pixel. In the composite view the key goes to the output's alpha
 * beside the colour from rgbText.
 */
#include "nodes/operators/FluxelOpNode_ColorRangeKeyer.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_ColorRangeKeyer::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_ColorRangeKeyer>(
      "FluxelOpNode_ColorRangeKeyer",
      {.displayName = "Color Range Key",
       .category = "Composite",
       .description = "Creates a key by clamping and combining channels",
       .iconName = "nodeicon_colorrangekey",
       .parameterNames = std::vector<std::string>{"View", "R input black", "R input white", "G input black",
                                                  "G input white", "B input black", "B input white"}});
  return k;
}

foundation::Ref<FluxelOpNode_ColorRangeKeyer> FluxelOpNode_ColorRangeKeyer::create(const std::string& name,
                                                                                   FluxelTree*) {
  auto node = buildKeyer<FluxelOpNode_ColorRangeKeyer>(name, {{"input"}});
  // The pairs must be appended in red, green, blue order, black before white, because keyText
  // finds them by the fixed indices 1 to 6.
  node->appendLevelParameters("R input black", 0.0, "R input white", 0.0);
  node->appendLevelParameters("G input black", 0.0, "G input white", 0.0);
  node->appendLevelParameters("B input black", 0.0, "B input white", 0.0);
  return node;
}

std::string FluxelOpNode_ColorRangeKeyer::channelText(const Levels& l, char channel, const std::string& t,
                                                      const std::string& t2) {
  const std::string x(1, channel);
  // Leaves 1 / (white - black) in t and black / (white - black) in t2. For black 0.2 and white 0.6
  // that is 2.5 and 0.5, so an input of 0.4 gives 0.4 * 2.5 - 0.5 = 0.5 in keyText.
  if (l.perPixel) {
    const std::string pattern = "SUB %@.x, %@, %@; \nRCP %@.x, %@.x; \nMUL %@.x, %@, %@.x; \n";
    std::string p = pattern;
    // The channel letter is put in before the operands are filled in, so a ".x" inside an
    // operand's own text is left alone.
    for (size_t at = p.find(".x"); at != std::string::npos; at = p.find(".x", at + 1)) p[at + 1] = channel;
    return Tpl::fill(p.c_str(), {t, l.whiteText, l.blackText, t, t, t2, l.blackText, t});
  }
  // This offset is subtracted later, unlike l.offset, which the constant form adds.
  const double offset = l.scale == 0.0f ? 0.0 : double(l.black * l.scale);
  return Tpl::fill(("MOV %@." + x + ", %f; \nMOV %@." + x + ", %f; \n").c_str(),
                   {t, Tpl::number(l.scale), t2, Tpl::number(offset)});
}

std::string FluxelOpNode_ColorRangeKeyer::keyText(const std::string& out, const std::string& in) {
  const std::string t = temp();
  const Levels r = levels(kRedBlack, kRedWhite), g = levels(kGreenBlack, kGreenWhite),
               b = levels(kBlueBlack, kBlueWhite);
  // In the composite view the key waits in t.a: writing it to out at once would destroy the colour
  // before rgbText reads it, should out and in be the same variable.
  const std::string kd = compositeView() ? t + ".a" : out;
  std::string text;
  if (!r.perPixel && !g.perPixel && !b.perPixel) {
    text = Tpl::fill("MAD_SAT %@.rgb, %@, {%f, %f, %f, 1.0}, {%f, %f, %f, 0.0}; \n"
                     "DP3_SAT %@, %@, {1.0, 1.0, 1.0, 1.0}; \n",
                     {t, in, Tpl::number(r.scale), Tpl::number(g.scale), Tpl::number(b.scale), Tpl::number(r.offset),
                      Tpl::number(g.offset), Tpl::number(b.offset), kd, t});
  } else {
    // One per-pixel channel moves all three to the register form, so that a single MUL and SUB_SAT
    // serve them together. Each channelText writes just its own component of t and t2.
    const std::string t2 = freshTemp();
    text = Tpl::fill("%@%@%@MUL %@, %@, %@; \nSUB_SAT %@, %@, %@; \nDP3_SAT %@, %@, {1.0, 1.0, 1.0, 1.0}; \n",
                     {channelText(r, 'r', t, t2), channelText(g, 'g', t, t2), channelText(b, 'b', t, t2), t, in, t, t,
                      t, t2, kd, t});
  }
  if (!compositeView()) return text;
  return Tpl::fill("%@%@MOV %@.a, %@.a; \n", {text, rgbText(out, in), out, t});
}
