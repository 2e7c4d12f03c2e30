/*
 * Computes the screen formula in two ways: floatValue() on the CPU for constants, and
 * emitProgram() as four instructions for images.
 */
#include "nodes/operators/FluxelOpNode_Screen.h"

#include "nodes/operators/FluxelProgramTemplate.h"

const FluxelNodeClass& FluxelOpNode_Screen::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Screen>(
      "FluxelOpNode_Screen", {.displayName = "Screen",
                              .category = "Composite",
                              .description = "Screens two images together.",
                              .iconName = "nodeicon_screen"});
  return k;
}

foundation::Ref<FluxelOpNode_Screen> FluxelOpNode_Screen::create(const std::string& name, FluxelTree*) {
  auto node =
      build<FluxelOpNode_Screen>(name, kFluxelNodeType_ClippingOperator, {{"input 1"}, {"input 2"}}, {{"color"}});
  node->setOutputsFloat(true);
  return node;
}

float FluxelOpNode_Screen::floatValue() const {
  const double a = inputValue(0), b = inputValue(1);
  // Two inputs of 0.5 give 1 − 0.5 · 0.5 = 0.75.
  return clipToUnit(finiteForProgram(1.0 - (1.0 - a) * (1.0 - b)));
}

std::optional<std::string> FluxelOpNode_Screen::emitProgram() {
  const std::string out = outVar(), in1 = inVar(0), in2 = inVar(1);
  const std::string t = temp();
  // The second input is read into t before the output is written, so the output may share either
  // input's variable. Both factors are clipped to 0..1 first, which keeps their product and the
  // final 1 − product in that range without another clip.
  return FluxelProgramTemplate::fill("SUB_SAT %@, 1.0, %@;\nSUB_SAT %@, 1.0, %@;\nMUL %@, %@, %@;\nSUB %@, 1.0, %@;\n",
                                     {t, in2, out, in1, t, t, out, out, t});
}
