/*
 * Maps a number linearly from an input range to an output range, as a CPU fold or as program text.
 * Each of the four bounds is either constant, which includes being driven by a constant number
 * node, or varies per pixel. If all are constant, constantProgram() reduces the mapping to one
 * instruction; otherwise perPixelProgram() first normalises the input to 0 to 1 and then applies
 * the output range. boundIsConstant() decides which form a bound takes, and boundValue() is
 * meaningful only where it returns true.
 */
#include "nodes/operators/FluxelOpNode_ChangeRange.h"

#include "platform/foundation/Format.h"

using foundation::format;

namespace {
// Indexed by parameter, in the order input min, input max, output min, output max.
const double kDefaults[4] = {0.0, 1.0, 0.0, 1.0};
}

const FluxelNodeClass& FluxelOpNode_ChangeRange::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_ChangeRange>(
      "FluxelOpNode_ChangeRange",
      {.displayName = "Change Range",
       .category = "Math",
       .description = "Scales and offsets a number value to fit a new range.",
       .iconName = "nodeicon_changerange",
       .parameterNames = std::vector<std::string>{"Input range min", "Input range max", "Output range min",
                                                  "Output range max"}});
  return k;
}

foundation::Ref<FluxelOpNode_ChangeRange> FluxelOpNode_ChangeRange::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_ChangeRange>(name, kFluxelNodeType_Operator, {{"input"}}, {{"color"}});
  node->appendFloatParameter("Input range min", -2.0, 2.0, 0.0);
  node->appendFloatParameter("Input range max", -2.0, 2.0, 1.0);
  node->appendFloatParameter("Output range min", -200.0, 200.0, 0.0);
  node->appendFloatParameter("Output range max", -200.0, 200.0, 1.0);
  node->setOutputsFloat(true);
  return node;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_ChangeRange::decideNoop() {
  if (!connected(0)) return noop();
  for (int i = kInMin; i <= kOutMax; ++i)
    if (isPerPixel(i)) return notNoop();
  // Bounds are compared in single precision, so differences too small for a float count as equal.
  // Mapping -1 to 1 onto -1 to 1 passes the input through.
  auto value = [this](int i) { return float(paramValue(i, kDefaults[i])); };
  if (value(kInMin) == value(kOutMin) && value(kInMax) == value(kOutMax)) return noop(port(0));
  return notNoop();
}

double FluxelOpNode_ChangeRange::foldFunction() const {
  const double imin = paramValue(kInMin, 0.0), imax = paramValue(kInMax, 1.0);
  const double omin = paramValue(kOutMin, 0.0), omax = paramValue(kOutMax, 1.0);
  // Equal input bounds give the output minimum, as the program does.
  const double s = imax - imin == 0.0 ? 0.0 : 1.0 / (imax - imin);
  // An input of 0.5 mapped from -1 to 1 onto 0 to 10 gives 1.5 · 0.5 · 10 + 0 = 7.5.
  return (inputValue(0) - imin) * s * (omax - omin) + omin;
}

bool FluxelOpNode_ChangeRange::boundIsConstant(int index) const {
  if (!isDriven(index)) return true;
  // A constant number node supplies the same value at every pixel, so its bound can be written as
  // a literal and take part in CPU arithmetic.
  FluxelNode* driver = param(index)->input()->connectedNode();
  return driver && driver->nodeType() == kFluxelNodeType_ConstantNumber;
}

double FluxelOpNode_ChangeRange::boundValue(int index) const {
  if (!param(index)) return kDefaults[index];
  if (!isDriven(index)) return paramValue(index, kDefaults[index]);
  FluxelNode* driver = param(index)->input()->connectedNode();
  // The 0.0 for a per-pixel bound is only a filler; callers have to test boundIsConstant() before
  // relying on it.
  return boundIsConstant(index) ? double(driver->cachedFloatValue()) : 0.0;
}

std::string FluxelOpNode_ChangeRange::boundText(int index) const {
  return boundIsConstant(index) ? format("%f", boundValue(index)) : paramVar(index);
}

std::optional<std::string> FluxelOpNode_ChangeRange::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  bool anyDriven = false;
  for (int i = kInMin; i <= kOutMax; ++i) anyDriven = anyDriven || isDriven(i);
  if (!anyDriven && boundValue(kInMin) == boundValue(kOutMin) && boundValue(kInMax) == boundValue(kOutMax))
    return format("MOV%s %s, %s; \n", "", out.c_str(), in.c_str());
  // Driven bounds can still all be constant, so this test is separate from anyDriven above.
  bool allConstant = true;
  for (int i = kInMin; i <= kOutMax; ++i) allConstant = allConstant && boundIsConstant(i);
  return allConstant ? constantProgram(out, in) : perPixelProgram(out, in);
}

std::string FluxelOpNode_ChangeRange::constantProgram(const std::string& out, const std::string& in) const {
  const double imin = boundValue(kInMin), imax = boundValue(kInMax);
  const double omin = boundValue(kOutMin), omax = boundValue(kOutMax);
  const double s = imax - imin == 0.0 ? 0.0 : 1.0 / (imax - imin), w = omax - omin;
  const char *O = out.c_str(), *I = in.c_str();
  // An output range of 0 to 1 leaves just the normalisation, and an input minimum of 0 removes the
  // offset as well.
  if (w == 1.0 && omin == 0.0) {
    if (imin == 0.0) return format("MUL%s %s%s, %s, %f;\n", "", O, "", I, s);
    return format("MAD%s %s%s, %s, %f, %f;\n", "", O, "", I, s, -imin * s);
  }
  // An input range of 0 to 1 is already normalised: an output range of 2 to 6 becomes a scale of 4
  // and an offset of 2.
  if (s == 1.0 && imin == 0.0) return format("MAD%s %s%s, %s, %f, %f;\n", "", O, "", I, w, omin);
  // Both steps merge into one scale and offset. From -1 to 1 onto 0 to 10, k is 5 and the offset
  // 5, so 0.5 again gives 7.5. Equal input bounds make k zero and leave the output minimum.
  const float k = float(s * w);
  return format("MAD%s %s%s, %s, %f, %f;\n", "", O, "", I, double(k), double(float(omin - imin * k)));
}

std::string FluxelOpNode_ChangeRange::perPixelProgram(const std::string& out, const std::string& in) {
  // s is used below only when both input bounds are constant, and w only when both output bounds
  // are; in other cases they contain the filler zeros.
  const double imin = boundValue(kInMin), imax = boundValue(kInMax);
  const double omin = boundValue(kOutMin), omax = boundValue(kOutMax);
  const double s = imax - imin == 0.0 ? 0.0 : 1.0 / (imax - imin), w = omax - omin;
  const std::string vimin = boundText(kInMin), vimax = boundText(kInMax);
  const std::string vomin = boundText(kOutMin), vomax = boundText(kOutMax);
  const std::string t = temp();
  const char *O = out.c_str(), *I = in.c_str(), *T = t.c_str(), *A = vimin.c_str(), *B = vimax.c_str();
  std::string text;
  text.reserve(64);
  // Normalise the input into v.
  std::string v = out;
  const bool inputPerPixel = !boundIsConstant(kInMin) || !boundIsConstant(kInMax);
  // With a constant minimum of 0 the normalised value is just the input times 1 / max, so no
  // subtraction is needed.
  if (inputPerPixel && boundIsConstant(kInMin) && imin == 0.0) {
    if (drivenByColour(kInMax))
      text += format("RCP %s.r, %s.r;\nRCP %s.g, %s.g;\nRCP %s.b, %s.b;\nRCP %s.a, %s.a;\nMUL%s %s%s, %s, %s;\n", T, B,
                     T, B, T, B, T, B, "", O, "", I, T);
    else
      text += format("RCP %s.rgba, %s;\nMUL%s %s%s, %s, %s;\n", T, B, "", O, "", I, T);
  } else if (inputPerPixel) {
    // Computes in / (max - min) - min / (max - min), which takes a second temporary for the last
    // term. With min 0.2, max 0.6 and input 0.5, T is 2.5, F is 0.5 and the result 1.25 - 0.5 =
    // 0.75. F must be formed before T is overwritten.
    const std::string f = freshTemp();
    const char* F = f.c_str();
    if (drivenByColour(kInMin) || drivenByColour(kInMax))
      text += format("SUB %s, %s, %s;\nRCP %s.r, %s.r;\nRCP %s.g, %s.g;\nRCP %s.b, %s.b;\nRCP %s.a, %s.a;\n"
                     "MUL %s, %s, %s;\nMUL %s, %s, %s;\nSUB%s %s%s, %s, %s;\n",
                     T, B, A, T, T, T, T, T, T, T, T, F, A, T, T, I, T, "", O, "", T, F);
    else
      text += format("SUB %s.a, %s, %s;\nRCP %s.rgba, %s.a;\nMUL %s, %s, %s;\n", T, B, A, T, T, F, A, T) +
              format("MUL %s, %s, %s;\n", T, I, T) + format("SUB%s %s%s, %s, %s;\n", "", O, "", T, F);
  } else if (s == 1.0 && imin == 0.0) {
    // The input is already in 0 to 1 terms and is read directly by the output step.
    v = in;
  } else {
    text += format("MAD%s %s, %s, %f, %f;\n", "", T, I, s, -imin * s);
    v = t;
  }
  // Then the output range.
  if (!boundIsConstant(kOutMin) || !boundIsConstant(kOutMax)) {
    const std::string f2 = freshTemp();
    std::string width = vomax;
    // With a constant minimum of 0 the maximum is itself the width. Otherwise the width is
    // subtracted per pixel: 0.75 onto 2 to 6 gives 0.75 · 4 + 2 = 5.
    if (!(boundIsConstant(kOutMin) && omin == 0.0)) {
      text += format("SUB%s %s, %s, %s;\n", "", f2.c_str(), vomax.c_str(), vomin.c_str());
      width = f2;
    }
    text += format("MAD%s %s%s, %s, %s, %s; \n", "", O, "", v.c_str(), width.c_str(), vomin.c_str());
  } else if (!(w == 1.0 && omin == 0.0)) {
    // Constant output bounds mean that an input bound varies, so v is already the output variable,
    // and a range of 0 to 1 needs no further instruction.
    text += format("MAD%s %s%s, %s, %f, %f; \n", "", O, "", v.c_str(), w, omin);
  }
  return text;
}
