/*
 * Turns film code values into linear light, either as program text or as a folded number. Both
 * paths take their numbers from constants(), which reads the four curve parameters, so they follow
 * the same curve settings. emitProgram writes those numbers as literals, which means a changed
 * parameter needs new program text. The main curve is written first, and softClipText then
 * replaces its upper part when the soft clip is in use.
 */
#include "nodes/operators/FluxelOpNode_LogToLin.h"

#include "nodes/operators/FluxelCineonConstants.h"
#include "nodes/operators/FluxelProgramTemplate.h"
#include "nodes/operators/FluxelScalarLiteral.h"

using Template = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_LogToLin::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_LogToLin>(
      "FluxelOpNode_LogToLin",
      {.displayName = "Cineon to Linear",
       .category = "Colorspace",
       .description = "Converts from Kodak Cineon logarithmic color to linear color.",
       .iconName = "nodeicon_fromcineon",
       .packageID = "com.cascor.operators.logtolin",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Black point", "White point", "Film negative gamma",
                                                  "Soft clip"}});
  return k;
}

foundation::Ref<FluxelOpNode_LogToLin> FluxelOpNode_LogToLin::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_LogToLin>(name, kFluxelNodeType_Operator, {{"input"}}, {{"value"}});
  node->createStandardParameters();
  node->setOutputsFloat(true);
  return node;
}

// Shared by create and initWithCoder, so new nodes and replaced old ones get the same set. The
// append order has to follow the enum, since the names are picked by those indices. The defaults
// match the fallbacks in constants().
void FluxelOpNode_LogToLin::createStandardParameters() {
  const auto names = *classDescriptor().nodeParameterNames();
  appendClipParameter();
  appendFloatParameter(names[kBlack].c_str(), 0, 1023, 95);
  appendFloatParameter(names[kWhite].c_str(), 0, 1023, 685);
  appendFloatParameter(names[kGamma].c_str(), 0, 2.2, 0.6);
  appendFloatParameter(names[kSoftClip].c_str(), 0, 50, 0);
}

void FluxelOpNode_LogToLin::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelOperatorNode::initWithCoder(coder);
  // Early documents carried at most two parameters: the standard set replaces them.
  if (parameters().size() > 2) return;
  // The list is emptied first so that the standard parameters land at their enum indices; the
  // values the old document held are dropped.
  setParameters({});
  createStandardParameters();
}

void FluxelOpNode_LogToLin::nodeConnectionsWereModified() {
  updateClipNodeType();
  // Without an input there is nothing to convert, so the node becomes a no-op.
  setIsNoOp(!connected(0));
  followInputType();
}

FluxelCineonConstants FluxelOpNode_LogToLin::constants() const {
  return FluxelCineonConstants(paramValue(kBlack, 95), paramValue(kWhite, 685), paramValue(kGamma, 0.6),
                               paramValue(kSoftClip, 0));
}

double FluxelOpNode_LogToLin::foldFunction() const { return constants().logToLinear(inputValue(0)); }

std::string FluxelOpNode_LogToLin::softClipText(const FluxelCineonConstants& c, const std::string& o,
                                                const std::string& cv, bool colour) {
  // t2 is the distance of the code value above the knee and t1 the rolled-off level. CMP picks by
  // the sign of t2: below the knee it is negative and o keeps the main curve, from the knee
  // upwards t1 replaces it. So the POW of a negative t2 has no effect on the result. In the colour
  // case POW fills just red, green and blue, hence the MOV that gives t1.a a value before MAD
  // reads the whole register.
  const std::string t1 = freshTemp(), t2 = freshTemp();
  const std::string knee = Template::number12(c.knee), power = FluxelScalarLiteral::number12(c.softPower);
  const std::string scale = Template::number12(c.softScale), level = Template::number12(c.kneeLevel);
  if (!colour)
    return Template::fill("SUB %@.x, %@, %.12f;\nPOW %@.x, %@.x, %@;\nMAD%@ %@.x, %@.x, %.12f, %.12f;\n"
                          "CMP %@, %@.x, %@, %@.x;\n",
                          {t2, cv, knee, t1, t2, power, sat(), t1, t1, scale, level, o, t2, o, t1});
  return Template::fill("SUB %@, %@, %.12f;\nPOW %@.r, %@.r, %@;\nPOW %@.g, %@.g, %@;\nPOW %@.b, %@.b, %@;\n"
                        "MOV %@.a, 1.0;\nMAD%@ %@, %@, %.12f, %.12f;\nCMP %@, %@, %@, %@;\n",
                        {t2, cv, knee, t1, t2, power, t1, t2, power, t1, t2, power, t1, sat(), t1, t1, scale, level,
                         o, t2, o, t1});
}

std::optional<std::string> FluxelOpNode_LogToLin::emitProgram() {
  const FluxelCineonConstants c = constants();
  const std::string out = outVar(), in = inVar(0);
  // When output and input share a variable, the curve is built in a temporary and copied over at
  // the end.
  const std::string o = out == in ? temp() : out;
  // cv keeps the unscaled code value, because softClipText needs it after o has been overwritten.
  const std::string cv = freshTemp();
  const bool colour = sourceIsColour(0);
  const std::string w = Template::number12(c.white), k = Template::number12(c.k);
  // The offset is negated because MAD adds its last operand.
  const std::string gain = Template::number12(c.gain), offset = Template::number12(-c.offset);
  // An input of 0.5 becomes code 511.5. At the white point c − w is 0, so the power is 1 and the
  // result is gain − offset before any soft clip.
  std::string text =
      colour ? Template::fill("MUL %@, %@, 1023.0;\nSUB %@, %@, %.12f;\nMUL %@, %@, %.12f;\nPOW %@.r, 10.0, %@.r;\n"
                              "POW %@.g, 10.0, %@.g;\nPOW %@.b, 10.0, %@.b;\nMAD%@ %@, %@, %.12f, %.12f;\n",
                              {cv, in, o, cv, w, o, o, k, o, o, o, o, o, o, sat(), o, o, gain, offset})
             : Template::fill("MUL %@, %@, 1023.0;\nSUB %@, %@, %.12f;\nMUL %@, %@, %.12f;\nPOW %@, 10.0, %@;\n"
                              "MAD%@ %@, %@, %.12f, %.12f;\n",
                              {cv, in, o, cv, w, o, o, k, o, o, sat(), o, o, gain, offset});
  if (c.softClip) text += softClipText(c, o, cv, colour);
  // The steps above also ran on alpha, without its POW, so it holds no usable opacity until this
  // line sets it.
  if (colour) text += Template::fill("MOV %@.a, 1.0;\n", {o});
  // This runs only when out equals in, so writing to in fills the output.
  if (o != out) text += Template::fill("MOV %@, %@;\n", {in, o});
  return text;
}
