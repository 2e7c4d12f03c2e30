// FluxelOpNode_CompositeInside: "Inside", input 1 kept where input 2 is opaque:
// the output alpha is input 1's alpha times input 2's alpha.
#pragma once

#include "nodes/operators/FluxelCompositeMaskNode.h"

class FluxelOpNode_CompositeInside : public FluxelCompositeMaskNode {
 public:
  using FluxelCompositeMaskNode::FluxelCompositeMaskNode;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_CompositeInside> create(const std::string& name, FluxelTree* tree);

 protected:
  std::string premultipliedAlphaText(const Operands& o, const std::string& t) const override;
  std::string straightAlphaText(const Operands& o) override;
};
