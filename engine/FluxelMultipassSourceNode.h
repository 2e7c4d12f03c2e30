// FluxelMultipassSourceNode: where one pass of a render plan reads the result
// of another.
//
// Made by the pass planner in the consuming pass; it holds the pass it
// represents. Its source index is its texture unit + 1, given by the pass's
// reassignTexUnits. When the represented pass is constant (a closure), the
// render engine evaluates it on the CPU and hands the colour to this node
// (setRGBAValue) before the consuming pass's program is made: the node then
// stands in the program as a PARAM of that colour, "closure%i"; otherwise it
// samples its texture unit like an image source node.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/kiron/KRTypes.h"

class FluxelMultipassTree;

class FluxelMultipassSourceNode : public FluxelTextureSourceNode, public FluxelClosureValueSource {
 public:
  explicit FluxelMultipassSourceNode(FluxelNodeInit init) : FluxelTextureSourceNode(std::move(init)) {}
  ~FluxelMultipassSourceNode() override;

  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // `initWithName:tree:representedTree:`: a texture source of the tree's next
  // image number, owned by `tree`, keeping `name`, representing `pass`.
  static foundation::Ref<FluxelMultipassSourceNode> create(const std::string& name, FluxelTree* tree,
                                                           FluxelMultipassTree* pass);

  FluxelMultipassTree* representedTree() const { return representedTree_.get(); }
  // Holds the pass; a pass whose root reads a scalar output makes this
  // node's colour output scalar.
  void setRepresentedTree(FluxelMultipassTree* pass);

  void setMultipassTextureUnit(int32_t unit);
  int32_t currentTextureUnit() const { return indexOfSourceImage() - 1; }

  // The constant colour of a closure pass. A changed colour drops the
  // consuming pass's compiled program, which has the colour baked in.
  void setRGBAValue(KRRGBA value);
  KRRGBA rgbaValue() const;
  void setVectorValue(const std::array<float, 4>& value);
  const std::optional<std::array<float, 4>>& floatVectorValue() const { return value_; }

  // FluxelClosureValueSource
  bool isClosure() const override;
  foundation::Array vectorValue() const override;

  bool isTimeInvariant() const override;
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  std::optional<std::string> createFragProgString() override;

  // Archiving: the node's keys, "FluxelMultipassSourceNode::tree" (the pass)
  // and "FluxelMultipassSourceNode::currentTexUnit".
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

  // Base copy with a deep copy of the represented pass, the unit and the value.
  foundation::Ref<FluxelNode> copy() const override;
  // Same name, tag, unit and value and the same pass object; no tree.
  foundation::Ref<FluxelMultipassSourceNode> shallowCopy() const;

 private:
  foundation::Ref<FluxelMultipassTree> representedTree_;
  std::optional<std::array<float, 4>> value_;
};
