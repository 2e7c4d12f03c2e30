// FluxelCompositeMaskNode: what "Inside" and "Outside" share: input 1 held
// by the alpha of input 2 (or by its complement), with input 1 optionally
// unpremultiplied first. Two-input no-op rule with "Clip to 0-1", all-inputs
// typing. Not a node class of its own: both nodes describe themselves as
// direct subclasses of FluxelNode.
#pragma once

#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelCompositeMaskNode : public FluxelTestedOperatorNode {
 public:
  enum { kClip = 0, kPremultiplied = 1 };
  explicit FluxelCompositeMaskNode(FluxelNodeInit init) : FluxelTestedOperatorNode(std::move(init), {.clip = kClip}) {}

 protected:
  // Ports and parameters of both nodes.
  template <class T>
  static foundation::Ref<T> buildMaskNode(const std::string& name) {
    auto node = build<T>(name, kFluxelNodeType_Operator, {{"input 1"}, {"input 2"}}, {{"output"}});
    node->appendClipParameter();
    node->appendBooleanParameter("Input 1 is premultiplied", false);
    return node;
  }

  // The operands of the alpha texts.
  struct Operands {
    std::string out, in1, in2, a1, a2, sat;
  };
  // The text after input 1's colour was divided by its alpha (in t).
  virtual std::string premultipliedAlphaText(const Operands& o, const std::string& t) const = 0;
  // The alpha text after the colour line of a straight input 1.
  virtual std::string straightAlphaText(const Operands& o) = 0;

  NoopDecision decideNoop() override { return twoInputRule(); }
  void applyTyping() override { allInputsType(); }
  std::optional<std::string> emitProgram() override;
};
