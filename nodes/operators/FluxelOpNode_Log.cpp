/*
 * Emits a logarithm to a chosen base from the base-2 instruction LG2, scaling its result by 1 /
 * log2(base). A per-pixel base has that factor computed in the program; a constant base has it
 * worked out here and written as a literal. When the opacity is not settled at 1, the result goes
 * through a temporary and a closing LRP mixes it with the input.
 */
#include "nodes/operators/FluxelOpNode_Log.h"

#include <cmath>

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Log::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Log>(
      "FluxelOpNode_Log", {.displayName = "Log",
                           .category = "Math",
                           .description = "Returns the logarithm of the input.",
                           .iconName = "nodeicon_log",
                           .parameterNames = std::vector<std::string>{"Clip to 0-1", "Base", "Effect opacity"}});
  return k;
}

foundation::Ref<FluxelOpNode_Log> FluxelOpNode_Log::create(const std::string& name, FluxelTree*) {
  // The append order has to match kClip, kBase and kOpacity, which index the list.
  auto node = build<FluxelOpNode_Log>(name, kFluxelNodeType_Operator, {{"input"}}, {{"value"}});
  node->appendClipParameter();
  node->appendFloatParameter("Base", 1.0, 10.0, 10.0);
  node->appendOpacityParameter();
  node->setOutputsFloat(true);
  return node;
}

// The quotient of natural logs gives the log to "Base": 100 with base 10 gives 2.
double FluxelOpNode_Log::foldFunction() const { return std::log(inputValue(0)) / std::log(paramValue(kBase, 10.0)); }

std::optional<std::string> FluxelOpNode_Log::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  const bool colour = sourceIsColour(0);
  // Opacity step: the logarithm goes into out, or into t that LRP then mixes.
  std::string x = out, s = sat(), mix, t;
  if (!opacitySettledAtOne()) {
    t = temp();
    // Saturation moves from the logarithm to the LRP, so the clip applies to the mixed result and
    // not to the value going into it.
    x = t, s = "";
    mix = format("LRP%s %s%s, %s, %s, %s; \n", sat().c_str(), out.c_str(), colour ? ".rgb" : "",
                 opacityText().c_str(), t.c_str(), in.c_str());
  }
  const char *X = x.c_str(), *I = in.c_str(), *S = s.c_str();
  if (isPerPixel(kBase)) {
    // w can be the same register as x. That works in the colour case because the reciprocal
    // already sits in w.a when LG2 overwrites the red channel, and the later lines write red,
    // green and blue.
    const std::string w = t.empty() ? temp() : t, bv = paramVar(kBase);
    const char *W = w.c_str(), *B = bv.c_str();
    if (colour)
      return format("LG2 %s.r, %s;\nRCP %s.a, %s.r;\nLG2 %s.r, %s.r;\nLG2 %s.g, %s.g;\nLG2 %s.b, %s.b;\n"
                    "MUL%s %s.rgb, %s, %s.a;\n%s%s",
                    W, B, W, W, X, I, X, I, X, I, S, X, X, W, mix.c_str(), "");
    return format("LG2 %s.r, %s;\nRCP %s.a, %s.r;\nLG2 %s.g, %s;\nMUL%s %s, %s.g, %s.a;\n%s", W, B, W, W, W, I, S, X,
                  W, W, mix.c_str());
  }
  // 3.321928 is log2(10) cut to six decimals. A base of 1 (or below 0) has no
  // finite factor; the largest finite one (or 0) stands for it.
  const double base = paramValue(kBase, 10.0);
  // Base 10 gives about 0.30103, so an input of 100 becomes 6.643856 * 0.30103, about 2. Base 2
  // gives about 1 and leaves LG2 as it is.
  const double k = finiteForProgram(float(1.0 / (std::log10(base) * 3.321928)));
  if (colour)
    return format("LG2 %s.r, %s.r;\nLG2 %s.g, %s.g;\nLG2 %s.b, %s.b;\nMUL%s %s.rgb, %s, %f;\n%s%s", X, I, X, I, X, I,
                  S, X, X, k, mix.c_str(), "");
  return format("LG2 %s, %s;\nMUL%s %s, %s, %f;\n%s", X, I, S, X, X, k, mix.c_str());
}
