// FluxelConvNode_Float: "Number", a constant scalar. Unless its Value is
// driven, consumers read the "%f" literal of its value and fold with it.
// While Value is driven the node is a bypassed operator (node type 4) whose
// output is the driver's variable; it is never skipped by the program walk.
// Every parameter change names the node after its value ("3.0", "0.500000").
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelConvNode_Float : public FluxelOperatorNode, public FluxelInputConnectionObserver {
 public:
  enum { kValue = 0 };
  explicit FluxelConvNode_Float(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelConvNode_Float> create(const std::string& name, FluxelTree* tree);

  void connectionDidChangeForInput(FluxelInput* input) override;
  void setOwner(FluxelTree* tree) override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  bool isBypassedInProgramCreation() const override { return false; }
  bool generatesFragProgInstructions() const override { return false; }
  std::optional<std::string> createFragProgString() override { return std::string(); }
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  bool outputsFloat() const override;
  float floatValue() const override { return float(paramValue(kValue, 0.0)); }
  void valueChangedForParameter(FluxelParameter* param) override;
  FluxelRGBA customConnectorColorForOutputAtIndex(int64_t) const override { return {0, 1, 1, 1}; }

  static std::string nameForValue(float value);

 private:
  FluxelInput* valueInput() const { return param(kValue) ? param(kValue)->input() : nullptr; }
};
