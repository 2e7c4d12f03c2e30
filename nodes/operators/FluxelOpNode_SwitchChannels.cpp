/*
 * Rebuilds a colour by emitting one swizzled move and, where constants are chosen, a second masked
 * move over it. The popup positions double as channel numbers, so the item list, the enum and chan
 * must keep the same order. decideNoop removes the node when the choices, the source and the clip
 * setting leave the colour as it was.
 */
#include "nodes/operators/FluxelOpNode_SwitchChannels.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_SwitchChannels::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_SwitchChannels>(
      "FluxelOpNode_SwitchChannels",
      {.displayName = "Switch Channels",
       .category = "Channels",
       .description = "Switch an image's channels",
       .iconName = "nodeicon_switchchannels",
       .parameterNames = std::vector<std::string>{"Clip to 0-1", "Red", "Green", "Blue", "Alpha"}});
  return k;
}

foundation::Ref<FluxelOpNode_SwitchChannels> FluxelOpNode_SwitchChannels::create(const std::string& name,
                                                                                 FluxelTree*) {
  auto node = build<FluxelOpNode_SwitchChannels>(name, kFluxelNodeType_Operator, {{"input 1"}}, {{"color"}});
  // The positions carry meaning: 0 to 3 select a channel, 4 and 5 the constants. The defaults
  // below form the identity.
  const std::vector<std::string> items = {"red", "green", "blue", "alpha", "full on", "full off"};
  node->appendClipParameter();
  node->appendPopupParameter("Red", items, 0);
  node->appendPopupParameter("Green", items, 1);
  node->appendPopupParameter("Blue", items, 2);
  node->appendPopupParameter("Alpha", items, 3);
  return node;
}

const char* FluxelOpNode_SwitchChannels::chan(int32_t index) {
  switch (index) {
    case 1: return "g";
    case 2: return "b";
    case 3: return "a";
    // The constant choices 4 and 5 land here too. Their "r" only fills the swizzle, and the second
    // move overwrites that component.
    default: return "r";
  }
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_SwitchChannels::decideNoop() {
  if (!connected(0)) return noop(port(0));
  const bool identity = choice(kRed) == 0 && choice(kGreen) == 1 && choice(kBlue) == 2 && choice(kAlpha) == 3;
  // A scalar source is excluded because it still has to be spread over the output, and clipping
  // because it may change values.
  return sourceIsColour(0) && !clipEnabled() && identity ? noop(port(0)) : notNoop();
}

std::optional<std::string> FluxelOpNode_SwitchChannels::emitProgram() {
  const int64_t c[4] = {choice(kRed), choice(kGreen), choice(kBlue), choice(kAlpha)};
  const std::string out = outVar(), in = inVar(0);
  std::string swizzle;
  // A scalar operand gets no swizzle, so its value is copied to each component.
  if (sourceIsColour(0))
    swizzle = format(".%s%s%s%s", chan(int32_t(c[0])), chan(int32_t(c[1])), chan(int32_t(c[2])), chan(int32_t(c[3])));
  std::string text = format("MOV%s %s, %s%s;\n", sat().c_str(), out.c_str(), in.c_str(), swizzle.c_str());
  bool anyConstant = false;
  for (int64_t i : c) anyConstant = anyConstant || i > 3;
  if (!anyConstant) return text;
  // The constant channels in one masked MOV, never saturated.
  static const char* const letters[4] = {"r", "g", "b", "a"};
  std::string mask;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    // Choices blue, green, full on, full off give the swizzle ".bgrr", then the mask "ba" with {0,
    // 0, 1, 0}. Going from r to a keeps the mask letters in the order the program syntax demands.
    if (c[i] >= kFullOn) mask += letters[i];
    v[i] = c[i] == kFullOn ? 1.0 : 0.0;
  }
  // Must follow the first move, which writes all four components. Entries for unmasked channels
  // are 0 and have no effect.
  return text + format("MOV %s.%s, {%f, %f, %f, %f};\n", out.c_str(), mask.c_str(), v[0], v[1], v[2], v[3]);
}
