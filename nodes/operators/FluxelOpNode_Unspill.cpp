/*
 * Adds a tint scaled by a spill map to a foreground colour. emitProgram prepares the operands,
 * optionally dividing by alpha and inverting the map, and correctionText writes the multiply and
 * add. One temporary serves these stages in turn, so the order of the emitted instructions
 * matters: reciprocal, inversion, products, sum.
 */
#include "nodes/operators/FluxelOpNode_Unspill.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Unspill::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Unspill>(
      "FluxelOpNode_Unspill",
      {.displayName = "Unspill",
       .category = "Composite",
       .description = "Spill map should be a low contrast key",
       .iconName = "nodeicon_unspill",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Foreground is premultiplied", "Invert spill map",
                                                  "Red amount", "Green amount", "Blue amount"}});
  return k;
}

foundation::Ref<FluxelOpNode_Unspill> FluxelOpNode_Unspill::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Unspill>(name, kFluxelNodeType_Operator,
                                          {{"input"}, {"spill map", kFluxelPortDataType_Scalar}}, {{"color"}});
  node->appendClipParameter();
  node->appendBooleanParameter("Foreground is premultiplied", false);
  node->appendBooleanParameter("Invert spill map", false);
  node->appendFloatParameter("Red amount", -1.0, 1.0, 0.0);
  node->appendFloatParameter("Green amount", -1.0, 1.0, 0.0);
  node->appendFloatParameter("Blue amount", -1.0, 1.0, 0.0);
  return node;
}

std::string FluxelOpNode_Unspill::correctionText(const std::string& out, const std::string& x, const std::string& spill,
                                                 const std::string& t, const std::string& alpha) const {
  const std::string s = sat();
  const std::string r = Tpl::number(paramValue(kRed, 0.0)), g = Tpl::number(paramValue(kGreen, 0.0)),
                    b = Tpl::number(paramValue(kBlue, 0.0));
  static const char* const kProducts[3] = {"MUL %@.r, %@, %@; \n", "MUL %@.g, %@, %@; \n", "MUL %@.b, %@, %@; \n"};
  std::string products[3], constant;
  for (int c = 0; c < 3; ++c) {
    // Amounts that vary per pixel get their own product; the letters of the others gather in
    // constant, which later serves as a write mask. If only green varies, constant is "rb".
    if (isPerPixel(kRed + c)) products[c] = Tpl::fill(kProducts[c], {t, spill, valueText(kRed + c, 0.0)});
    else constant += "rgb"[c];
  }
  // Three constant amounts fit one MAD and need no temporary. A green amount of -0.5 with spill
  // 0.4 takes green from 0.8 to 0.6.
  if (constant.size() == 3)
    return Tpl::fill("MAD%@ %@.rgb, %@, {%f, %f, %f, 1.0}, %@; \n%@", {s, out, spill, r, g, b, x, alpha});
  if (constant.empty())
    return Tpl::fill("%@%@%@ADD%@ %@.rgb, %@, %@; \n%@", {products[0], products[1], products[2], s, out, x, t, alpha});
  // The literal holds all three amounts, but the mask lets through only the constant ones. The
  // products go to the RGB of t, so an inverted spill value in t.a survives until each has read
  // it.
  return Tpl::fill("%@%@%@MUL %@.%@, %@, {%f, %f, %f, 1.0}; \nADD%@ %@.rgb, %@, %@; \n%@",
                   {products[0], products[1], products[2], t, constant, spill, r, g, b, s, out, x, t, alpha});
}

std::optional<std::string> FluxelOpNode_Unspill::emitProgram() {
  const std::string out = outVar(), in = inVar(kInput), map = inVar(kSpillMap), s = sat();
  // With one input missing there is nothing to correct, so the connected one is copied.
  if (!connected(kInput) || !connected(kSpillMap))
    return Tpl::fill("MOV%@ %@, %@; \n", {s, out, connected(kInput) ? in : map});
  const bool premultiplied = boolParam(kPremultiplied), invert = boolParam(kInvert);
  // After the division the base colour is in out, so the correction has to read it from there.
  const std::string x = premultiplied ? out : in;
  // A scalar input is its own alpha ("var1.x", not "var1.x.a").
  const std::string inAlpha = in + (sourceIsColour(kInput) ? ".a" : "");
  const std::string alpha = out == in ? "" : Tpl::fill("MOV %@.a, %@; \n", {out, inAlpha});
  const bool anyPerPixel = isPerPixel(kRed) || isPerPixel(kGreen) || isPerPixel(kBlue);
  // Left empty when no stage needs a temporary; correctionText then takes its single MAD form,
  // which does not mention t.
  const std::string t = invert || premultiplied || anyPerPixel ? temp() : "";
  const std::string inversion = invert ? Tpl::fill("SUB %@.a, 1.0, %@; \n", {t, map}) : "";
  const std::string spill = invert ? t + ".a" : map;
  const std::string text = inversion + correctionText(out, x, spill, t, alpha);
  if (!premultiplied) return text;
  // The division comes before the correction because the inversion reuses t.a and the products
  // reuse t.x, which is the same component as t.r. With clipping on, the divided colour is
  // saturated before the tint is added.
  return Tpl::fill("ADD %@.a, %@, 0.0000001; \nRCP %@.x, %@.a; \nMUL%@ %@.rgb, %@, %@.x; \n%@",
                   {t, inAlpha, t, t, s, out, in, t, text});
}
