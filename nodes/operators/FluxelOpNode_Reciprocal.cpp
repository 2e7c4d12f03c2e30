/*
 * Emits one RCP for a scalar source and four for a colour, adding the clip suffix from sat() to
 * each, and takes the port type from whatever is connected.
 */
#include "nodes/operators/FluxelOpNode_Reciprocal.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelOpNode_Reciprocal::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Reciprocal>(
      "FluxelOpNode_Reciprocal", {.displayName = "Reciprocal",
                                  .category = "Math",
                                  .description = "Divides 1 by the input",
                                  .iconName = "nodeicon_reciprocal"});
  return k;
}

foundation::Ref<FluxelOpNode_Reciprocal> FluxelOpNode_Reciprocal::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Reciprocal>(name, kFluxelNodeType_Operator, {{"input"}}, {{"value"}});
  node->appendClipParameter();
  node->setOutputsFloat(true);
  return node;
}

void FluxelOpNode_Reciprocal::applyTyping() {
  // The connection is tested first because an unconnected input has no output to ask for a type;
  // the node is then typed as a colour.
  setTypeTo(connected(0) ? inputs()[0]->connectedOutput()->type() : kFluxelPortDataType_Color);
}

std::optional<std::string> FluxelOpNode_Reciprocal::emitProgram() {
  const std::string out = outVar(), in = inVar(0), s = sat();
  if (!sourceIsColour(0)) return format("RCP%s %s, %s; \n", s.c_str(), out.c_str(), in.c_str());
  std::string text;
  // RCP works on a single component, so a colour needs one per channel. Each line reads and writes
  // the same channel, which lets the output share the input's variable.
  for (const char* c : {"r", "g", "b", "a"})
    text += format("RCP%s %s.%s, %s.%s; \n", s.c_str(), out.c_str(), c, in.c_str(), c);
  return text;
}
