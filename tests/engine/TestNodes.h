// Small node classes for the graph-model tests.
#pragma once

#include <string>
#include <vector>

#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"

// A node with `inputs` colour inputs and `outputs` colour outputs, optionally
// folding to `value` when its inputs fold.
class TestNode : public FluxelNode {
 public:
  explicit TestNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    // The function-local static is built once, on the first call, so nodeClass() hands out the
    // same descriptor for every node of this class. Its factory gives a node with one colour input
    // and one colour output and ignores the tree.
    static const FluxelNodeClass k = FluxelNodeClass::describe<TestNode>(
        "TestNode", &FluxelNode::classDescriptor(), {.displayName = "Test", .category = "Math"},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name, 1, 1); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  static foundation::Ref<TestNode> make(const std::string& name, int inputs, int outputs,
                                        FluxelPortDataType type = kFluxelPortDataType_Color) {
    std::vector<foundation::Ref<FluxelInput>> ins;
    std::vector<foundation::Ref<FluxelOutput>> outs;
    // Input names count from 1: inputs = 2 gives "input 1" and "input 2". The outputs all share
    // the name "value", so tell them apart by index.
    for (int i = 0; i < inputs; ++i) ins.push_back(foundation::make<FluxelInput>(type, "input " + std::to_string(i + 1)));
    for (int i = 0; i < outputs; ++i) outs.push_back(foundation::make<FluxelOutput>(type, "value"));
    return makeWithDesignatedInit<TestNode>(name, kFluxelNodeType_Operator, std::move(ins), std::move(outs));
  }

  float floatValue() const override { return value; }
  float value = 0;
};

// A node that counts the connection notices of its inputs.
class NoticeNode : public TestNode, public FluxelInputConnectionObserver {
 public:
  explicit NoticeNode(FluxelNodeInit init) : TestNode(std::move(init)) {}
  static foundation::Ref<NoticeNode> make(int inputs) {
    std::vector<foundation::Ref<FluxelInput>> ins;
    // Unlike in TestNode::make, these inputs all carry the same name, so a test has to address
    // them by index.
    for (int i = 0; i < inputs; ++i) ins.push_back(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input"));
    return makeWithDesignatedInit<NoticeNode>("notice", kFluxelNodeType_Operator, std::move(ins),
                                              {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "value")});
  }
  // Counts every notice, whichever input it comes from, and is never reset here; compare against
  // an earlier reading to count one edit.
  void connectionDidChangeForInput(FluxelInput*) override { ++notices; }
  int notices = 0;
};

// Connects input `in` of `to` to output `out` of `from`.
inline bool link(FluxelNode* from, FluxelNode* to, int in = 0, int out = 0) {
  // The source node comes first in link(), but the call is made on the target and takes its input
  // index first.
  return to->connectInputAtIndexToNodeOutputIndex(in, from, out);
}

// A constant number: always folds, to `value`.
class ConstNode : public TestNode {
 public:
  explicit ConstNode(FluxelNodeInit init) : TestNode(std::move(init)) {}
  static foundation::Ref<ConstNode> make(float v) {
    auto n = makeWithDesignatedInit<ConstNode>("const", kFluxelNodeType_ConstantNumber, {},
                                               {foundation::make<FluxelOutput>(kFluxelPortDataType_Scalar, "value")});
    // The init carries no number, so `value` stays 0 until this line; floatValue() reads it on
    // each call.
    n->value = v;
    return n;
  }
  bool outputsFloat() const override { return true; }
};
