/*
 * Passes one of two inputs, either by following a single branch while the program is built or by
 * comparing a select value for each pixel. The methods for the output variable, the program text
 * and the feeders ask selectsPerPixel first, so they agree on the mode. In branch mode they go
 * through chosenInput, which keeps name and text on the same input; in per-pixel mode they defer
 * to FluxelTestedOperatorNode.
 */
#include "nodes/operators/FluxelConvNode_Switch.h"

#include "platform/foundation/Format.h"

using foundation::format;

const FluxelNodeClass& FluxelConvNode_Switch::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelConvNode_Switch>(
      "FluxelConvNode_Switch",
      {.displayName = "Switch",
       .category = "Special",
       .description = "Switches between two inputs.",
       .iconName = "nodeicon_switch",
       .parameterNames = std::vector<std::string>{"Use second input", "Per-pixel select mode"}});
  return k;
}

std::vector<std::string> FluxelConvNode_Switch::modeItems() {
  return {"input 1 if sel > 0", "input 1 if sel >= 0", "input 2 if sel > 0", "input 2 if sel >= 0"};
}

foundation::Ref<FluxelConvNode_Switch> FluxelConvNode_Switch::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelConvNode_Switch>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}}, {{"color"}});
  auto useSecond = FluxelParameter::makeBoolean("Use second input", node.get(), false);
  useSecond->setInput(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "per-pixel select"));
  // The append order fixes the parameter indexes: the boolean must land at kUseSecond (0) and the
  // popup at kMode (1).
  node->appendParameter(std::move(useSecond));
  node->appendPopupParameter("Per-pixel select mode", modeItems(), 0);
  return node;
}

std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelConvNode_Switch::parameterUpgrades() const {
  // Documents written before per-pixel selection carry the boolean only.
  return {{1, -1, [](FluxelNode* owner) {
             return FluxelParameter::makePopup("per-pixel select mode", owner, modeItems(), 0);
           }}};
}

bool FluxelConvNode_Switch::selectsPerPixel() const { return isDriven(kUseSecond); }

std::optional<std::string> FluxelConvNode_Switch::fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index,
                                                                                                   bool* reuse) {
  if (selectsPerPixel()) return FluxelTestedOperatorNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(index, reuse);
  FluxelInput* chosen = chosenInput();
  return chosen ? chosen->fragProgVariableNameWithReusePtr(reuse) : std::nullopt;
}

std::optional<std::string> FluxelConvNode_Switch::arbFragProgRepresentation() {
  if (selectsPerPixel()) return FluxelTestedOperatorNode::arbFragProgRepresentation();
  if (fragProgCreated()) return std::string();
  // Set before the feeder is visited, so a second request through another consumer gets empty text
  // and the branch is not emitted twice.
  setFragProgCreated(true);
  // Only the chosen branch is visited; the other one's text is not emitted.
  FluxelNode* feeder = chosenInput() ? chosenInput()->connectedNode() : nullptr;
  return feeder ? feeder->arbFragProgRepresentation() : std::string();
}

std::vector<FluxelNode*> FluxelConvNode_Switch::fragProgTextFeeders() const {
  if (selectsPerPixel()) return FluxelTestedOperatorNode::fragProgTextFeeders();
  FluxelNode* feeder = chosenInput() ? chosenInput()->connectedNode() : nullptr;
  return feeder ? std::vector<FluxelNode*>{feeder} : std::vector<FluxelNode*>();
}

std::optional<std::string> FluxelConvNode_Switch::emitProgram() {
  if (!selectsPerPixel()) return std::string();  // a whole-branch switch has no instructions of its own
  const std::string out = outVar(), in1 = inVar(0), in2 = inVar(1);
  const std::string sel = param(kUseSecond)->fragProgVariableName().value_or("");
  const int64_t mode = popupIndex(kMode);
  const std::string& a = mode >= 2 ? in1 : in2;  // where sel < 0
  const std::string& b = mode >= 2 ? in2 : in1;  // elsewhere
  // CMP writes a where sel is negative and b elsewhere: in mode 0 a sel of 0.5 gives input 1 and
  // -0.5 gives input 2; mode 2 swaps them.
  if (mode == 0 || mode == 2)
    return format("CMP %s, %s, %s, %s;\n", out.c_str(), sel.c_str(), a.c_str(), b.c_str());
  // The SUB must not overwrite an operand of the CMP.
  const std::string d = (out == in1 || out == in2) ? temp() : out;
  // %f prints six decimals, just enough for 0.000001; a constant ten times smaller would print as
  // 0.000000.
  return format("SUB %s, %s, %f;\nCMP %s, %s, %s, %s;\n", d.c_str(), sel.c_str(), 0.000001, out.c_str(), d.c_str(),
                a.c_str(), b.c_str());
}

void FluxelConvNode_Switch::recursivelySetBypassedForNode(bool flag, FluxelNode* node) {
  if (!node) return;
  // Clearing gives back each node's own state, so one whose isNoOp() is true stays bypassed even
  // when flag is false.
  node->setBypassed(flag ? true : node->isNoOp());
  // Visited nodes are not recorded: a node feeding two inputs is handled twice, with the same
  // outcome, and the walk relies on the graph having no cycles.
  for (FluxelInput* in : node->inputsIncludingParameters()) recursivelySetBypassedForNode(flag, in->connectedNode());
}
