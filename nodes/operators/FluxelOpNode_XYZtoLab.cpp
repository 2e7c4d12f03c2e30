/*
 * Converts XYZ colours to L*a*b* with a straight-line program. The input is first adapted to the
 * chosen white if needed and divided by that white, then passed through the CIELAB curve, and
 * finally combined into lightness and two colour differences. Two temporaries hold the
 * intermediate values.
 */
#include "nodes/operators/FluxelOpNode_XYZtoLab.h"

#include "nodes/operators/FluxelColourSpaceTables.h"
#include "nodes/operators/FluxelProgramTemplate.h"
#include "nodes/operators/FluxelScalarLiteral.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_XYZtoLab::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_XYZtoLab>(
      "FluxelOpNode_XYZtoLab", {.displayName = "XYZ to L*a*b*",
                                .category = "Colorspace",
                                .description = "Converts a CIE XYZ color to L*a*b* (CIELAB).",
                                .iconName = "nodeicon_tolab",
                                .parameterNames = std::vector<std::string>{"L*a*b* white point"}});
  return k;
}

foundation::Ref<FluxelOpNode_XYZtoLab> FluxelOpNode_XYZtoLab::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_XYZtoLab>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendPopupParameter("L*a*b* white point", FluxelColourSpaceTables::labWhiteItems(), 0);
  return node;
}

std::string FluxelOpNode_XYZtoLab::emitColourProgram(const std::string& out, const std::string& in) {
  // The popup index selects directly from the white table, so the items from labWhiteItems have to
  // follow the same order.
  const FluxelLabWhite& white = FluxelColourSpaceTables::labWhite(popupIndex(kWhite));
  const std::string t1 = temp(), t2 = freshTemp();
  std::string adapt;
  if (!white.adapts) {
    adapt = Template::fill("MOV %@, %@; \n", {t2, in});
  } else {
    // Each row of the matrix yields one channel by a dot product. Writing to t2 keeps the input
    // intact for the rows that follow.
    for (int r = 0; r < 3; ++r)
      adapt += Template::fill("DP3 %@.%@, %@, %@; \n", {t2, r == 0 ? "r" : r == 1 ? "g" : "b", in,
                                                       tableRowText(white.fromD65, r)});
  }
  const std::string third = FluxelScalarLiteral::number(0.333333333);
  // Both halves of the curve are computed: t1 gets the linear part and t2 the cube root. out
  // briefly holds a 0 or 1 per channel, by which LRP picks the cube root from 0.00885645 upwards;
  // both halves give about 0.2069 there. A relative Y of 1 yields 116 - 16 = 100, and 0 yields 0.
  // The writes to out before the last MOV are masked to RGB, so the input's alpha is still there
  // when both share a variable.
  return Template::fill(
      "%@MUL %@, %@, {%f, 1.0, %f, 0.0}; \nMAD %@, %@, 7.787037, %f; \nSUB %@.rgb, %@, %f; \n"
      "POW %@.r, %@.r, %@; \nPOW %@.g, %@.g, %@; \nPOW %@.b, %@.b, %@; \nCMP %@.rgb, %@, 0.0, 1.0; \n"
      "LRP %@.rgb, %@, %@, %@; \nMAD %@.r, %@.y, %f, %f; \nSUB %@.g, %@.x, %@.y; \nSUB %@.b, %@.y, %@.z; \n"
      "MUL %@.rgb, %@, {1.0, 500.0, 200.0, 1.0}; \nMOV %@.a, %@.a; \n",
      {adapt, t2, t2, Template::number(1.0 / white.X), Template::number(1.0 / white.Z), t1, t2,
       Template::number(16.0 / 116.0), out, t2, Template::number(0.00885645), t2, t2, third, t2, t2, third, t2, t2,
       third, out, out, t2, out, t2, t1, out, t2, Template::number(116.0), Template::number(-16.0), out, t2, t2, out,
       t2, t2, out, out, out, in});
}
