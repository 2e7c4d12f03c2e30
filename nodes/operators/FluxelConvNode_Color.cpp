/*
 * Supplies a colour to the program in one of two ways, chosen by whether any channel is driven.
 * Undriven, the output name is a constant vector obtained from the owning tree and no instructions
 * are needed; driven, the usual output variable is filled channel by channel. The display methods
 * read the same channel values, and parameter changes rename the node from them.
 */
#include "nodes/operators/FluxelConvNode_Color.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelConvNode_Color::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelConvNode_Color>(
      "FluxelConvNode_Color", {.displayName = "Color",
                               .category = "Inputs",
                               .description = "Outputs a color.",
                               .iconName = "nodeicon_color",
                               .parameterNames = std::vector<std::string>{"Red", "Green", "Blue", "Alpha"}});
  return k;
}

foundation::Ref<FluxelConvNode_Color> FluxelConvNode_Color::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelConvNode_Color>(name, kFluxelNodeType_Value, {}, {{"color"}});
  node->appendFloatParameter("Red", -2.0, 2.0, 0.0);
  node->appendFloatParameter("Green", -2.0, 2.0, 0.0);
  node->appendFloatParameter("Blue", -2.0, 2.0, 0.0);
  node->appendFloatParameter("Alpha", -2.0, 2.0, 1.0);
  return node;
}

void FluxelConvNode_Color::getRedGreenBlueAlpha(float* red, float* green, float* blue, float* alpha) const {
  float* out[4] = {red, green, blue, alpha};
  // A null pointer skips that channel, so callers can ask for just the ones they need.
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = channel(i);
}

void FluxelConvNode_Color::setRedGreenBlueAlpha(float red, float green, float blue, float alpha) {
  const float values[4] = {red, green, blue, alpha};
  for (int i = 0; i < 4; ++i)
    if (FluxelParameter* p = param(i)) p->setFloatValue(values[i]);
}

// Instruction generation, output naming and program text all rely on this one test. If they
// disagreed, consumers could read a variable that nothing writes.
bool FluxelConvNode_Color::anyChannelDriven() const {
  for (int i = kRed; i <= kAlpha; ++i)
    if (isDriven(i)) return true;
  return false;
}

std::optional<std::string> FluxelConvNode_Color::fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index,
                                                                                                  bool* reuse) {
  if (anyChannelDriven()) return FluxelOperatorNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(index, reuse);
  // Without a tree there is nowhere to register the constant, so no name is given. On this
  // undriven path reuse is left untouched.
  if (!owner() || index < 0 || index >= outputCount()) return std::nullopt;
  return owner()->getFragProgVectorForOutputRedGreenBlueAlpha(outputs()[size_t(index)].get(), channel(kRed),
                                                               channel(kGreen), channel(kBlue), channel(kAlpha));
}

std::optional<std::string> FluxelConvNode_Color::createFragProgString() {
  const std::string out = outVar();
  if (!anyChannelDriven()) return std::string();
  std::string v[4];
  // One driven channel makes all four go through MOV; the undriven ones become literals, such as
  // 0.250000 for 0.25.
  for (int i = kRed; i <= kAlpha; ++i) v[i] = isDriven(i) ? paramVar(i) : format("%f", double(channel(i)));
  const char* O = out.c_str();
  return format("MOV %s.r, %s;\nMOV %s.g, %s;\nMOV %s.b, %s;\nMOV %s.a, %s;\n", O, v[0].c_str(), O, v[1].c_str(), O,
                v[2].c_str(), O, v[3].c_str());
}

// Whole values are written without decimals. Others get two places when opaque but one when alpha
// is listed too: 1, 0.3, 0 reads "1, 0.30, 0" at alpha 1 and "1, 0.3, 0, 0.5" at alpha 0.5.
std::string FluxelConvNode_Color::nameForValues(float red, float green, float blue, float alpha) {
  const bool opaque = alpha == 1.0f;
  auto text = [opaque](float v) {
    if (v == std::floor(v)) return format("%.0f", double(v));
    return format(opaque ? "%.2f" : "%.1f", double(v));
  };
  std::string name = text(red) + ", " + text(green) + ", " + text(blue);
  if (!opaque) name += ", " + text(alpha);
  return name;
}

void FluxelConvNode_Color::valueChangedForParameter(FluxelParameter* p) {
  FluxelOperatorNode::valueChangedForParameter(p);
  setName(nameForValues(channel(kRed), channel(kGreen), channel(kBlue), channel(kAlpha)));
}

void FluxelConvNode_Color::nodeConnectionsWereModified() {
  FluxelOperatorNode::nodeConnectionsWereModified();
  if (owner()) owner()->postUIChangeNotificationForNodeUserInfo(this, nullptr);  // the body colour follows
}

FluxelRGBA FluxelConvNode_Color::customConnectorColorForOutputAtIndex(int64_t) const {
  // A driven colour has no fixed value to show, so the connector is black. A driven alpha does not
  // matter, as the connector is drawn opaque.
  if (isDriven(kRed) || isDriven(kGreen) || isDriven(kBlue)) return {0, 0, 0, 1};
  return {channel(kRed), channel(kGreen), channel(kBlue), 1};
}

std::optional<FluxelColorNodeBody> FluxelConvNode_Color::unselectedNodeColor() const {
  if (anyChannelDriven()) return std::nullopt;
  FluxelColorNodeBody body;
  const float a = channel(kAlpha);
  // Opaque colours are returned unclamped, so components may lie outside 0-1.
  if (a >= 1.0f) {
    body.colour = {channel(kRed), channel(kGreen), channel(kBlue), 1};
    return body;
  }
  // Clamping keeps the mixed components in 0-1, which the byte conversion of the pattern needs.
  auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  const float alpha = unit(a);
  float c1[3], c2[3];
  for (int i = 0; i < 3; ++i) {
    const float v = unit(channel(i));
    // Shows the colour as if laid over two greys, 0.5 and 0.6. A component of 1 at alpha 0.25
    // gives 0.25 + 0.375 = 0.625 here and 0.25 + 0.45 = 0.7 in the second colour; at alpha 0 only
    // the greys remain.
    c1[i] = v * alpha + 0.5f * (1.0f - alpha);
    c2[i] = v * alpha + 0.6f * (1.0f - alpha);
  }
  body.checkerboard = true;
  body.colour1 = {c1[0], c1[1], c1[2], 1};
  body.colour2 = {c2[0], c2[1], c2[2], 1};
  body.patternImage = checkerboardPatternImageWithColor1Color2Alpha(c1, c2, 1.0f);
  return body;
}

bool FluxelConvNode_Color::useWhiteLabelTextWhenSelected(bool) const {
  // A weighted brightness below 0.6 counts as dark. Pure red scores 0.3 and gets a white label,
  // while pure green scores 0.6 and does not.
  return 0.3 * channel(kRed) + 0.6 * channel(kGreen) + 0.1 * channel(kBlue) < 0.6;
}

foundation::Data FluxelConvNode_Color::checkerboardPatternImageWithColor1Color2Alpha(const float* colour1,
                                                                                    const float* colour2, float alpha) {
  foundation::Data bitmap(20 * 80);
  for (int row = 0; row < 20; ++row) {
    for (int col = 0; col < 20; ++col) {
      // True when row and column lie in the same half, which selects the two diagonal squares.
      const bool second = (row < 10) == (col < 10);
      const float* c = second ? colour2 : colour1;
      uint8_t* px = &bitmap[size_t(row * 80 + col * 4)];
      // Inputs must be within 0-1, since converting a float outside the byte range is undefined;
      // 0.625 becomes 159.
      for (int i = 0; i < 3; ++i) px[i] = uint8_t(c[i] * 255.0f);
      px[3] = uint8_t(alpha * 255.0f);
    }
  }
  return bitmap;
}
