/*
 * Emits program text that finds hue, saturation and value without branches: it takes the largest
 * and smallest channel, divides channel differences by the gap between them, and selects one of
 * three hue candidates with CMP. create() builds the node with one input and one output.
 * emitColourProgram() then returns the instructions for the two variable names it is given, with
 * t1 and t2 holding intermediate values.
 */
#include "nodes/operators/FluxelOpNode_RGBtoHSV.h"

#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_RGBtoHSV::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_RGBtoHSV>(
      "FluxelOpNode_RGBtoHSV", {.displayName = "RGB to HSV",
                                .category = "Colorspace",
                                .description = "Converts RGB input to Hue / Saturation / Value colorspace.",
                                .iconName = "nodeicon_tohsv"});
  return k;
}

foundation::Ref<FluxelOpNode_RGBtoHSV> FluxelOpNode_RGBtoHSV::create(const std::string& name, FluxelTree*) {
  return build<FluxelOpNode_RGBtoHSV>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
}

std::string FluxelOpNode_RGBtoHSV::emitColourProgram(const std::string& out, const std::string& in) {
  // V is written to o.z while the input's blue is still needed, so o must not be the input. For
  // (1, 0, 0.5) V and the gap are both 1, the red candidate (g − b) ÷ gap is −0.5, and the last
  // CMP picks 6 − 0.5 = 5.5.
  const std::string o = outOrTemp(out, in);
  const std::string t1 = freshTemp(), t2 = freshTemp();
  // V into o.z, S into o.y, then the hue from the red, green and blue candidates.
  std::string text = Template::fill(
      "MAX %@.x, %@.r, %@.g; \nMAX_SAT %@.z, %@.x, %@.b; \nMIN %@.x, %@.r, %@.g; \nMIN %@.x, %@.x, %@.b; \n"
      "SUB_SAT %@.x, %@.z, %@.x; \nRCP %@.y, %@.z; \nMUL_SAT %@.y, %@.y, %@.x; \nRCP %@.x, %@.x; \n"
      "SUB %@.x, %@.g, %@.b; \nMUL %@.z, %@.x, %@.x; \nSUB %@.x, %@.b, %@.r; \nMAD %@.w, %@.x, %@.x, 2.0; \n"
      "SUB %@.x, %@.r, %@.z; \nCMP %@.y, %@.x, %@.w, %@.z; \nSUB %@.x, %@.r, %@.g; \nMAD %@.w, %@.x, %@.x, 4.0; \n"
      "SUB %@.x, %@.b, %@.z; \nCMP %@.y, %@.x, %@.y, %@.w; \nADD %@.x, 6.0, %@.y; \nCMP %@.x, %@.y, %@.x, %@.y; \n"
      "MOV %@.a, 1.0; \n",
      {t1, in, in, o, t1, in, t1, in, in, t1, t1, in, t1, o, t1, t1, o, o, t1, t1, t2, t1,
       t1, in, in, t1, t1, t2, t1, in, in, t1, t1, t2, t1, in, o, t2, t1, t1, t1, t1, in, in,
       t1, t1, t2, t1, in, o, t2, t1, t2, t1, t1, t2, o, t2, t1, t2, o});
  // Computed beside the input: copied into it (it is the output) last.
  if (o != out) text += Template::fill("%@ MOV %@, %@; \n", {"", in, o});
  return text;
}
