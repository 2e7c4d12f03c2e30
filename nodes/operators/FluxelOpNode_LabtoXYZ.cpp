/*
 * Emits the inverse CIELAB transform as program text. Three f values are formed from L*, a* and
 * b*; each goes through a cube or, near black, a straight line, and is scaled by the white. A
 * white flagged as adapting adds a matrix step. The input's colour is read for the last time
 * before the output is first written, so both may be one variable.
 */
#include "nodes/operators/FluxelOpNode_LabtoXYZ.h"

#include "nodes/operators/FluxelColourSpaceTables.h"
#include "nodes/operators/FluxelProgramTemplate.h"
#include "nodes/operators/FluxelScalarLiteral.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_LabtoXYZ::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_LabtoXYZ>(
      "FluxelOpNode_LabtoXYZ", {.displayName = "L*a*b* to XYZ",
                                .category = "Colorspace",
                                .description = "Converts a L*a*b* (CIELAB) color to CIE XYZ.",
                                .iconName = "nodeicon_fromlab",
                                .parameterNames = std::vector<std::string>{"L*a*b* white point"}});
  return k;
}

foundation::Ref<FluxelOpNode_LabtoXYZ> FluxelOpNode_LabtoXYZ::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_LabtoXYZ>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendPopupParameter("L*a*b* white point", FluxelColourSpaceTables::labWhiteItems(), 0);
  return node;
}

std::string FluxelOpNode_LabtoXYZ::emitColourProgram(const std::string& out, const std::string& in) {
  const FluxelLabWhite& white = FluxelColourSpaceTables::labWhite(popupIndex(kWhite));
  const std::string t1 = temp(), t2 = freshTemp();
  // Everything that writes the output is masked to its colour channels: the
  // output may be the input's variable, whose alpha is the result's alpha.
  const std::string rgb = out + ".rgb";
  std::string adapt;
  // The rows go to t1 first, since each DP3 reads the whole unadapted colour; writing red in place
  // would spoil the other two.
  if (white.adapts) {
    for (int r = 0; r < 3; ++r)
      adapt += Template::fill("DP3 %@.%@, %@, %@; \n", {t1, r == 0 ? "r" : r == 1 ? "g" : "b", out,
                                                       tableRowText(white.toD65, r)});
    adapt += Template::fill("MOV %@, %@; \n", {rgb, t1});
  }
  // Below f = 6/29 the curve is the line linearSlope · (f − 4/29). At L* = 8, f = 24/116 = 6/29
  // and both branches give (6/29)³, so they join without a step.
  const double linearSlope = 3.0 * (6.0 / 29.0) * (6.0 / 29.0);
  // MAX keeps the POW bases positive; where it takes effect, t2 is 0 and LRP picks the line
  // instead. L* = 100 with a* = b* = 0 gives f = 1 three times, hence the white itself before
  // adaptation.
  std::string text = Template::fill(
      "MAD %@.y, %@.r, %f, %f; \nMAD %@.x, %@.g, %f, %@.y; \nMUL %@.a, %@.b, %f; \nSUB %@.z, %@.y, %@.a; \n"
      "SUB %@, %@, %f; \nCMP %@, %@, 0.0, 1.0; \nMAX %@, %@, %f; \nPOW %@.x, %@.x, 3.0; \nPOW %@.y, %@.y, 3.0; \n"
      "POW %@.z, %@.z, 3.0; \nMAD %@, %@, %f, %f; \nLRP %@, %@, %@, %@; \nMUL %@, %@, {%f, 1.0, %f}; \n%@",
      {t1, in, Template::number(1.0 / 116.0), Template::number(16.0 / 116.0), t1, in, Template::number(0.002), t1,
       t1, in, Template::number(0.005), t1, t1, t1, t2, t1, Template::number(6.0 / 29.0), t2, t2, rgb, t1,
       Template::number(6.0 / 29.0), out, out, out, out, out, out, t1, t1, Template::number(linearSlope),
       Template::number(-(4.0 / 29.0) * linearSlope), rgb, t2, out, t1, rgb, out, Template::number(white.X),
       Template::number(white.Z), adapt});
  if (out != in) text += Template::fill("MOV %@.a, %@.a;\n", {out, in});
  return text;
}
