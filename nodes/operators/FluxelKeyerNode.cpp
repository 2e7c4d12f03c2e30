/*
 * Supplies the pieces of text from which a keyer builds its program: the level arithmetic, the
 * place for the raw key, the remap and the ending for the chosen view. levels() comes first, and
 * its one result goes to both rawKeyDestination() and remapText(), since the two must agree on
 * where the raw key sits.
 */
#include "nodes/operators/FluxelKeyerNode.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

void FluxelKeyerNode::appendLevelParameters(const char* black, double blackDefault, const char* white,
                                            double whiteDefault) {
  appendFloatParameter(black, 0.0, 1.0, blackDefault);
  appendFloatParameter(white, 0.0, 1.0, whiteDefault);
}

std::optional<std::string> FluxelKeyerNode::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  if (!sourceIsColour(0)) return Tpl::fill("MOV %@, %@;\n", {out, in});
  return keyText(out, in);
}

void FluxelKeyerNode::applyTyping() {
  setInputTypeToOutputType(kFluxelPortDataType_Color,
                           compositeView() ? kFluxelPortDataType_Color : kFluxelPortDataType_Scalar);
}

FluxelKeyerNode::Levels FluxelKeyerNode::levels(int blackIndex, int whiteIndex) const {
  Levels l;
  l.black = float(paramValue(blackIndex, 0.0));
  l.white = float(paramValue(whiteIndex, 1.0));
  l.blackText = valueText(blackIndex, 0.0);
  l.whiteText = valueText(whiteIndex, 1.0);
  l.perPixel = isPerPixel(blackIndex) || isPerPixel(whiteIndex);
  const float span = l.white - l.black;
  // Equal bounds give scale 0 instead of a division by zero. Black 0.2 and white 0.7 give scale 2
  // and offset -0.4, so a key of 0.45 becomes 0.5.
  l.scale = span == 0.0f ? 0.0f : 1.0f / span;
  l.offset = 0.0f - l.black * l.scale;
  return l;
}

std::string FluxelKeyerNode::rawKeyDestination(const Levels& l, const std::string& out, const std::string& t) const {
  if (l.isIdentity()) return out + viewSwizzle();
  return t + ".a";
}

std::string FluxelKeyerNode::remapText(const Levels& l, const std::string& out, const std::string& key,
                                       const std::string& t) const {
  const std::string sw = viewSwizzle();
  const std::string &B = l.blackText, &W = l.whiteText;
  // Tested before isIdentity(), which looks only at the numbers and could match while a bound is
  // driven per pixel. The text computes in t.r and t.g alone, so a raw key held in t.a survives
  // until the last instruction reads it.
  if (l.perPixel)
    return Tpl::fill("SUB %@.r, %@, %@;\nRCP %@.r, %@.r;\nMUL %@.g, %@, %@.r; \nSUB %@.g, 0.0, %@.g; \n"
                     "MAD_SAT %@%@, %@, %@.r, %@.g;\n",
                     {t, W, B, t, t, t, B, t, t, t, out, sw, key, t, t});
  // rawKeyDestination() has then sent the raw key straight to out.
  if (l.isIdentity()) return "";
  if (l.isInversion()) return Tpl::fill("SUB %@%@, 1.0, %@.a; \n", {out, sw, t});
  return Tpl::fill("MAD_SAT %@%@, %@.a, %f, %f; \n", {out, sw, t, Tpl::number(l.scale), Tpl::number(l.offset)});
}

std::string FluxelKeyerNode::rgbText(const std::string& out, const std::string& in) {
  return out == in ? "" : Tpl::fill("MOV %@.rgb, %@; \n", {out, in});
}

std::string FluxelKeyerNode::viewEnding(const std::string& raw, const std::string& remap, const std::string& out,
                                        const std::string& in) const {
  if (!compositeView()) return raw + remap;
  return raw + remap + rgbText(out, in);
}
