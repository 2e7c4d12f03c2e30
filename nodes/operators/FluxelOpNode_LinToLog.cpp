/*
 * Converts linear values to Cineon code values, on the CPU in foldFunction and as program text in
 * emitProgram. Both take their numbers from constants(), which reads the three parameters anew at
 * each call, so the two paths stay in step. Parameters are read by index, so
 * createStandardParameters must append them in enum order.
 */
#include "nodes/operators/FluxelOpNode_LinToLog.h"

#include <cmath>

#include "nodes/operators/FluxelCineonConstants.h"
#include "nodes/operators/FluxelProgramTemplate.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_LinToLog::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_LinToLog>(
      "FluxelOpNode_LinToLog",
      {.displayName = "Linear to Cineon",
       .category = "Colorspace",
       .description = "Converts from linear color to Kodak Cineon logarithmic color.",
       .iconName = "nodeicon_tocineon",
       .packageID = "com.cascor.operators.lintolog",
       .parameterNames = std::vector<std::string>{"Black point", "White point", "Film negative gamma"}});
  return k;
}

foundation::Ref<FluxelOpNode_LinToLog> FluxelOpNode_LinToLog::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_LinToLog>(name, kFluxelNodeType_Operator, {{"input"}}, {{"value"}});
  node->createStandardParameters();
  node->setOutputsFloat(true);
  return node;
}

void FluxelOpNode_LinToLog::createStandardParameters() {
  const auto names = *classDescriptor().nodeParameterNames();
  appendFloatParameter(names[kBlack].c_str(), 0, 1023, 95);
  appendFloatParameter(names[kWhite].c_str(), 0, 1023, 685);
  appendFloatParameter(names[kGamma].c_str(), 0, 2.2, 0.6);
}

// The base has to decode first, since the test looks at the parameters it loaded. Zero or one
// parameter leads to replacement, and clearing the list drops a lone stored one so that the
// standard set starts at index 0.
void FluxelOpNode_LinToLog::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelOperatorNode::initWithCoder(coder);
  // Early documents carried at most one parameter: the standard set replaces it.
  if (parameters().size() > 1) return;
  setParameters({});
  createStandardParameters();
}

void FluxelOpNode_LinToLog::nodeConnectionsWereModified() {
  setIsNoOp(!connected(0));
  followInputType();
}

FluxelCineonConstants FluxelOpNode_LinToLog::constants() const {
  // The fallback values repeat the defaults in createStandardParameters; change them together.
  return FluxelCineonConstants(paramValue(kBlack, 95), paramValue(kWhite, 685), paramValue(kGamma, 0.6));
}

double FluxelOpNode_LinToLog::foldFunction() const { return constants().linearToLog(inputValue(0)); }

std::optional<std::string> FluxelOpNode_LinToLog::emitProgram() {
  const FluxelCineonConstants c = constants();
  const std::string out = outVar(), in = inVar(0);
  const std::string offset = Template::number12(c.offset), invGain = Template::number12(1.0 / c.gain);
  // LG2 gives base-2 logarithms; dividing by log2(10) makes them base 10, and dividing by k turns
  // them into code steps. Where (x + offset) / gain is 1 the logarithm is 0 and the code is w, so
  // w = 685 ends as 685/1023, about 0.67. At 0.1 the code is 1/k lower.
  const std::string scale = Template::number12(1.0 / (std::log2(10.0) * c.k)), w = Template::number12(c.white);
  const std::string inv1023 = Template::number12(1.0 / 1023.0);
  if (!sourceIsColour(0))
    return Template::fill("ADD %@, %@, %.12f;\nMUL %@, %@, %.12f;\nLG2 %@, %@;\nMAD %@, %@, %.12f, %.12f;\n"
                          "MUL %@, %@, %.12f;\n",
                          {out, in, offset, out, out, invGain, out, out, out, out, scale, w, out, out, inv1023});
  // LG2 works on one component, hence a line per channel. The other steps run on alpha as well, so
  // the MOV that sets it must come last.
  return Template::fill("ADD %@, %@, %.12f;\nMUL %@, %@, %.12f;\nLG2 %@.r, %@.r;\nLG2 %@.g, %@.g;\nLG2 %@.b, %@.b;\n"
                        "MAD %@, %@, %.12f, %.12f;\nMUL %@, %@, %.12f;\nMOV %@.a, 1.0;\n",
                        {out, in, offset, out, out, invGain, out, out, out, out, out, out, out, out, scale, w, out,
                         out, inv1023, out});
}
