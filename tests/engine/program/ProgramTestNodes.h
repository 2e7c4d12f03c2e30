// Small node classes for the program-generation tests: they write their text
// the way the operator nodes do (read inputs, name the output, fill a template).
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Format.h"

namespace progtest {

using foundation::make;
using foundation::Ref;

// Fills "{0}".."{9}" with the arguments of those indexes.
inline std::string fill(const std::string& templ, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '{' && i + 2 < templ.size() && std::isdigit(static_cast<unsigned char>(templ[i + 1])) &&
        templ[i + 2] == '}') {
      size_t k = size_t(templ[i + 1] - '0');
      out += k < args.size() ? args[k] : std::string();
      i += 2;
    } else {
      out += templ[i];
    }
  }
  return out;
}

// An operator: `inputs` inputs and one float parameter "Amount" (0.5, may be
// driven). Its text is `templ` filled with {0} the output variable, {1}.. each
// input's variable, then the amount's operand, then (when asked for) a pooled
// and a fresh temporary. Like an operator node it reads its operands without
// guarding them, and answers none when input 0 is unconnected.
class OpNode : public FluxelNode {
 public:
  explicit OpNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<OpNode>(
        "ProgTestOpNode", &FluxelNode::classDescriptor(), {.displayName = "Op", .category = "Math"},
        [](const std::string&, FluxelTree*) -> Ref<FluxelNode> { return make(1, kMul); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  static Ref<OpNode> make(int inputs, std::string templ, FluxelPortDataType outType = kFluxelPortDataType_Color,
                          FluxelPortDataType inType = kFluxelPortDataType_Color) {
    std::vector<Ref<FluxelInput>> ins;
    for (int i = 0; i < inputs; ++i) ins.push_back(foundation::make<FluxelInput>(inType, "input " + std::to_string(i + 1)));
    auto n = makeWithDesignatedInit<OpNode>("op", kFluxelNodeType_Operator, std::move(ins),
                                            {foundation::make<FluxelOutput>(outType, "result")});
    n->appendParameter(FluxelParameter::makeFloat("Amount", n.get(), 0.0, 1.0, 0.5, false));
    n->templ = std::move(templ);
    n->setIsNoOp(false);
    return n;
  }

  std::optional<std::string> createFragProgString() override {
    if (!inputs()[0]->isConnected()) return std::nullopt;
    std::vector<std::string> args{fragProgVariableNameForOutputAtIndex(0).value_or("")};
    for (auto& in : inputs()) args.push_back(in->fragProgVariableName().value_or(""));
    args.push_back(parameters()[0]->fragProgVariableName().value_or(""));
    if (temporaries > 0) args.push_back(owner()->getTempFragProgVariable().value_or(""));
    if (temporaries > 1) args.push_back(owner()->getFreshTempFragProgVariable().value_or(""));
    ++texts;
    return fill(templ, args);
  }
  void beginFragProgCreation() override {
    ++begins;
    FluxelNode::beginFragProgCreation();
  }

  std::string templ;
  static constexpr const char* kMul = "MUL {0}, {1}, {2}; \n";
  int temporaries = 0;  // 1: a pooled one; 2: also a fresh one
  int begins = 0;
  int texts = 0;
};

// A no-op that passes input 0 through (connected or not) while `noop` is set.
class PassNode : public FluxelNode, public FluxelNoopTest {
 public:
  explicit PassNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<PassNode>(
        "ProgTestPassNode", &FluxelNode::classDescriptor(), {.displayName = "Pass"},
        [](const std::string&, FluxelTree*) -> Ref<FluxelNode> { return make(); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<PassNode> make() {
    return makeWithDesignatedInit<PassNode>("pass", kFluxelNodeType_Operator,
                                            {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
                                            {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "result")});
  }
  bool isNoopWithPassthruInputPtr(FluxelInput** passthru) override {
    setIsNoOp(noop);
    if (noop && passthru) *passthru = inputs()[0].get();
    return isNoOp();
  }
  std::optional<std::string> createFragProgString() override {
    if (isNoopWithPassthruInputPtr(nullptr)) return std::string();
    return fill("MOV {0}, {1}; \n", {fragProgVariableNameForOutputAtIndex(0).value_or(""),
                                     inputs()[0]->fragProgVariableName().value_or("")});
  }
  bool noop = true;
};

// Binds host slider `slot` (the slot is used while the node is in a tree); its
// output is the tree's slider operand.
class SliderNode : public FluxelNode {
 public:
  explicit SliderNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<SliderNode>(
        "ProgTestSliderNode", &FluxelNode::classDescriptor(), {.displayName = "Slider", .category = "Inputs"},
        [](const std::string&, FluxelTree*) -> Ref<FluxelNode> { return make(1, false); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<SliderNode> make(int32_t slot, bool picker) {
    auto n = makeWithDesignatedInit<SliderNode>(
        "slider", kFluxelNodeType_Value, {},
        {foundation::make<FluxelOutput>(picker ? kFluxelPortDataType_Color : kFluxelPortDataType_Scalar, "value")});
    n->slot = slot;
    n->picker = picker;
    n->setIsNoOp(false);
    return n;
  }
  void setOwner(FluxelTree* tree) override {
    if (owner() && owner() != tree) picker ? owner()->deactivateColorPicker(slot) : owner()->deactivateSlider(slot);
    const bool joins = tree && tree != owner();
    FluxelNode::setOwner(tree);
    if (joins) picker ? tree->activateColorPicker(slot) : tree->activateSlider(slot);
  }
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t, bool* reuse) override {
    if (reuse) *reuse = false;  // host values are never written to
    return picker ? owner()->fragProgNameForColorPicker(slot) : owner()->fragProgNameForSlider(slot);
  }
  int32_t slot = 1;
  bool picker = false;
};

// A constant colour: its output is a named constant vector of the program.
class ColorVectorNode : public FluxelNode {
 public:
  explicit ColorVectorNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<ColorVectorNode>(
        "ProgTestColorVectorNode", &FluxelNode::classDescriptor(), {.displayName = "Color", .category = "Inputs"},
        [](const std::string&, FluxelTree*) -> Ref<FluxelNode> { return make({0, 0, 0, 1}); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<ColorVectorNode> make(FluxelRGBA c) {
    auto n = makeWithDesignatedInit<ColorVectorNode>(
        "color", kFluxelNodeType_Value, {}, {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
    n->color = c;
    n->setIsNoOp(false);
    return n;
  }
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t, bool* reuse) override {
    if (reuse) *reuse = false;
    return owner()->getFragProgVectorForOutputRedGreenBlueAlpha(outputs()[0].get(), float(color.r),
                                                                 float(color.g), float(color.b),
                                                                 float(color.a));
  }
  FluxelRGBA color{};
};

// A node class with the given class answers: reads texture coordinates, or
// needs a pass of its own; it writes a plain move of its input.
template <bool UsesTexCoords, bool Buffered>
class FlagNode : public FluxelNode {
 public:
  explicit FlagNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<FlagNode>(
        UsesTexCoords ? "ProgTestTexCoordNode" : "ProgTestBufferedNode", &FluxelNode::classDescriptor(),
        {.displayName = "Flag", .usesTexCoords = UsesTexCoords, .requiresBufferedRendering = Buffered},
        [](const std::string&, FluxelTree*) -> Ref<FluxelNode> { return make(); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<FlagNode> make() {
    auto n = makeWithDesignatedInit<FlagNode>("flag", kFluxelNodeType_Operator,
                                              {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
                                              {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "result")});
    n->setIsNoOp(false);
    return n;
  }
  std::optional<std::string> createFragProgString() override {
    return fill("MOV {0}, {1}; \n", {fragProgVariableNameForOutputAtIndex(0).value_or(""),
                                     owner()->getNormalizedTexCoordsVariable()});
  }
};
using TexCoordNode = FlagNode<true, false>;
using BufferedNode = FlagNode<false, true>;

}  // namespace progtest
