/*
 * Builds the program text that packs up to four separate inputs into one colour variable. A change
 * of connections refreshes the node type and the no-op flag; createFragProgString then writes a
 * MOV for a connected channel and constants for the rest. Both treat zero connections as a case of
 * their own.
 */
#include "nodes/operators/FluxelOpNode_ColorFromScalar.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_ColorFromScalar::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_ColorFromScalar>(
      "FluxelOpNode_ColorFromScalar", {.displayName = "Combine RGBA",
                                       .category = "Channels",
                                       .description = "Combines values into an output color.",
                                       .iconName = "nodeicon_combine"});
  return k;
}

foundation::Ref<FluxelOpNode_ColorFromScalar> FluxelOpNode_ColorFromScalar::create(const std::string& name,
                                                                                   FluxelTree*) {
  // The ports stand in r, g, b, a order because the port index also picks the channel letter in
  // createFragProgString. The clip parameter is appended first to match kClip = 0.
  auto node = build<FluxelOpNode_ColorFromScalar>(name, kFluxelNodeType_Operator,
                                                  {{"red"}, {"green"}, {"blue"}, {"alpha"}}, {{"color"}});
  node->appendClipParameter();
  return node;
}

void FluxelOpNode_ColorFromScalar::nodeConnectionsWereModified() {
  updateClipNodeType();
  setIsNoOp(connectedInputCount() == 0);
}

std::optional<std::string> FluxelOpNode_ColorFromScalar::createFragProgString() {
  static const char* const letters[4] = {"r", "g", "b", "a"};
  const std::string out = outVar(), s = sat();
  if (connectedInputCount() == 0) return format("MOV %s, 0.0;\n", out.c_str());
  std::string v[4];
  for (int i = 0; i < 4; ++i) v[i] = inVar(i);
  std::string text, missing;
  // With only green connected, as a scalar whose text is s1, and an unclipped output c, the loop
  // writes MOV c.g, s1 and MOV c.a, 1.0 and leaves "rb" in missing.
  for (int i = 0; i < 4; ++i) {
    const std::string channel = out + "." + letters[i];
    if (!connected(i)) {
      if (i < 3) missing += letters[i];
      else text += format("MOV%s %s.a, 1.0;\n", s.c_str(), out.c_str());
      continue;
    }
    // A colour gives its own matching channel; a computed-in-place channel
    // is already there, and is only saturated while clipping.
    if (sourceIsColour(i) && v[i].find('.') == std::string::npos) v[i] += std::string(".") + letters[i];
    if (v[i] != channel || !s.empty()) text += format("MOV%s %s, %s;\n", s.c_str(), channel.c_str(), v[i].c_str());
  }
  // The letters were gathered in r, g, b order, so they form a valid write mask and a single MOV
  // clears them together.
  if (!missing.empty()) text += format("MOV%s %s.%s, 0.0;\n", s.c_str(), out.c_str(), missing.c_str());
  return text;
}

FluxelRGBA FluxelOpNode_ColorFromScalar::customConnectorColorForInputAtIndex(int64_t index) const {
  switch (index) {
    case 0: return {1, 0, 0, 1};
    case 1: return {0, 1, 0, 1};
    case 2: return {0, 0, 1, 1};
    default: return FluxelOperatorNode::customConnectorColorForInputAtIndex(index);  // no colour of its own
  }
}
