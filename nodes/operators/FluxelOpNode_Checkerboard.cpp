/*
 * Emits program text that scales a coordinate, keeps its fraction as the position inside a tile,
 * and turns that position into squares, a ramp or plain coordinates. Colour inputs are blended in
 * at the end, so the position is kept off any register they share with the output. When neither
 * colour is connected, the pattern value itself becomes the picture.
 */
#include "nodes/operators/FluxelOpNode_Checkerboard.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_Checkerboard::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Checkerboard>(
      "FluxelOpNode_Checkerboard",
      {.displayName = "Grid/Coordinates",
       .category = "Image",
       .description = "Use to render a grid (checkerboard) pattern or to generate image coordinates.",
       .iconName = "nodeicon_gradient",
       .usesTexCoords = true});
  return k;
}

foundation::Ref<FluxelOpNode_Checkerboard> FluxelOpNode_Checkerboard::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Checkerboard>(name, kFluxelNodeType_Operator,
                                               {{"color 1"}, {"color 2"}, {"custom coordinates"}}, {{"color"}});
  node->appendPopupParameter("Tile style", {"solid grid", "2-color gradient", "X/Y coordinate gradient"}, 0);
  node->appendFloatParameter("Tile width", 0.0, 32.0, 8.0);
  node->appendFloatParameter("Tile height", 0.0, 32.0, 8.0);
  node->appendBooleanParameter("Tile size is in pixels", false);
  node->appendBooleanParameter("Flip tiles", false);
  // Called by hand so that a node created under the default name becomes "Grid" at once.
  node->valueChangedForParameter(node->param(kTileStyle));
  return node;
}

void FluxelOpNode_Checkerboard::setInitialState() {
  FluxelOperatorNode::setInitialState();
  setNoOpFlag(false);
  setBypassed(false);
}

// Runs for a change of any parameter, not just the style. Both names it assigns are in the tested
// list, so later style changes are still followed.
void FluxelOpNode_Checkerboard::valueChangedForParameter(FluxelParameter* changed) {
  FluxelOperatorNode::valueChangedForParameter(changed);
  // Only names the node gave itself follow the style.
  if (name() != "Grid/Coordinates" && name() != "Grid" && name() != "X/Y Coordinates") return;
  setName(popupIndex(kTileStyle) == kStyleCoordinates ? "X/Y Coordinates" : "Grid");
}

std::string FluxelOpNode_Checkerboard::tilePositionText(const std::string& dest, const std::string& coords) const {
  const double w = paramValue(kTileWidth, 8.0), h = paramValue(kTileHeight, 8.0);
  // Custom coordinates ignore the pixel switch and are scaled by the tile counts.
  const bool pixelMode = boolParam(kTileInPixels) && !connected(kCustomCoordinates);
  // Normalized coordinates are multiplied by the number of tiles, pixel
  // coordinates divided by the tile size (a size of 0 gives the largest scale).
  const double sx = pixelMode ? 1.0 / w : w, sy = pixelMode ? 1.0 / h : h;
  // A scale of 1 in both directions needs no MUL. Otherwise, with a width of 8, a normalized x of
  // 0.3 becomes 2.4 and then 0.4, while a pixel x of 20.5 becomes 2.5625 and then 0.5625.
  if (sx == 1.0 && sy == 1.0) return Tpl::fill("FRC %@, %@; \n", {dest, coords});
  return Tpl::fill("MUL %@, %@, { %.12f, %.12f, 1.0, 1.0}; \nFRC %@, %@; \n",
                   {dest, coords, Tpl::number12(sx), Tpl::number12(sy), dest, dest});
}

std::optional<std::string> FluxelOpNode_Checkerboard::emitProgram() {
  const std::string out = outVar();
  const std::string in1 = inVar(kColor1), in2 = inVar(kColor2);
  const bool has1 = connected(kColor1), has2 = connected(kColor2);
  const std::string c1 = has1 ? in1 : "{ 0.0, 0.0, 0.0, 1.0 }", c2 = has2 ? in2 : "1.0";
  const int64_t style = popupIndex(kTileStyle);
  std::string coords = inVar(kCustomCoordinates);
  if (!connected(kCustomCoordinates))
    coords = owner() ? (boolParam(kTileInPixels) ? owner()->getPixelTexCoordsVariable()
                                                 : owner()->getNormalizedTexCoordsVariable())
                     : "";
  // The colours are read last, so the position must not overwrite them.
  const bool aliased = (has1 && out == in1) || (has2 && out == in2);
  // The coordinate style reads no colours, so it can write straight to the output.
  const std::string d = style != kStyleCoordinates && aliased ? freshTemp() : out;
  std::string text = tilePositionText(d, coords);
  // Mirroring x alone is enough to swap the squares: (0.2, 0.2) becomes (0.8, 0.2), which lies in
  // a square of the other kind.
  if (boolParam(kFlipTiles)) text += Tpl::fill("SUB_SAT %@.x, 1.0, %@.x; \n", {d, d});
  if (style == kStyleCoordinates) return text + Tpl::fill("MOV %@.a, 1.0; \n", {out});
  if (style == kStyleGradient) {
    // The ramp is the mean of x and y, spread to all channels: (0.2, 0.6) gives 0.4. A value of 0
    // selects colour 1 and 1 selects colour 2.
    text += Tpl::fill("ADD %@.x, %@.x, %@.y; \nMUL %@, %@.x, 0.5; \n", {d, d, d, d, d});
    if (!has1 && !has2) return text + Tpl::fill("MOV %@.a, 1.0; \n", {d});
    return text + Tpl::fill("LRP %@, %@.x, %@, %@; \n", {out, d, c2, c1});
  }
  // The pool may hand out the destination itself once it is a temporary.
  const std::string t = d == out ? temp() : freshTemp();
  // Each axis becomes 0 below 0.5 and 1 from there on; the square is 1 when exactly one axis is 1.
  // For (0.7, 0.2) the sum is 1, 1 − 1.1 is negative, so the factor is 1 and the product 1. For
  // (0.7, 0.7) the sum 2 gives 0.9, factor 0, product 0. Subtracting 1.0 would fail, because CMP
  // does not count 0 as negative.
  text += Tpl::fill("SUB %@, %@, 0.5; \nCMP %@, %@, 0.0, 1.0; \nADD %@.z, %@.x, %@.y; \nSUB %@.z, %@.z, 1.1; \n"
                    "CMP %@.z, %@.z, 1.0, 0.0; \nADD %@.x, %@.x, %@.y; \nMUL %@, %@.x, %@.z; \n",
                    {d, d, t, d, t, t, t, t, t, t, t, d, t, t, d, d, t});
  if (!has1 && !has2) return text + Tpl::fill("MOV %@.a, 1.0; \n", {d});
  // Here 1 selects colour 1 and 0 colour 2, the reverse of the ramp's operand order.
  return text + Tpl::fill("LRP %@, %@.x, %@, %@; \n", {out, d, c1, c2});
}
