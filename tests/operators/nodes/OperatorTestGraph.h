// A small graph for operator-node tests: a tree, per-pixel colour and scalar
// sources, constants, and a fake generation context whose names follow the
// generator's conventions ("var%i" with ".x" for non-colour outputs,
// "temp%i", "fcolor%i"), so that a node's own program text can be asked
// directly and compared exactly.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FluxelProgramGenerationContext.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Format.h"
#include "tests/engine/TestNodes.h"

class FakeGeneration : public FluxelProgramGenerationContext {
 public:
  std::optional<std::string> generateFragProgVariableForOutput(FluxelOutput* output) override {
    auto it = vars_.find(output);
    if (it != vars_.end()) return it->second;
    std::string name = foundation::format("var%i", ++counter_);
    if (output->type() != kFluxelPortDataType_Color) name += ".x";
    return vars_[output] = name;
  }
  // The pool hands out the same temporary until a fresh one is asked for.
  std::string getTempFragProgVariable() override { return temps_ ? pooled_ : getFreshTempFragProgVariable(); }
  std::string getFreshTempFragProgVariable() override {
    pooled_ = foundation::format("temp%i", ++temps_);
    return pooled_;
  }
  std::string getFragProgVectorForOutput(FluxelOutput* output, float r, float g, float b, float a) override {
    auto it = vectors_.find(output);
    if (it != vectors_.end()) return it->second;
    vectorValues.push_back(foundation::format("{%f, %f, %f, %f}", double(r), double(g), double(b), double(a)));
    return vectors_[output] = foundation::format("fcolor%i", int(vectors_.size() + 1));
  }
  std::vector<std::string> vectorValues;

 private:
  std::map<FluxelOutput*, std::string> vars_, vectors_;
  int counter_ = 0, temps_ = 0;
  std::string pooled_;
};

class OperatorTestGraph {
 public:
  OperatorTestGraph() : tree(FluxelTree::create(false)), sink_(TestNode::make("sink", 8, 0)) { add(sink_); }

  template <class T>
  T* add(const foundation::Ref<T>& node) {
    tree->addNode(node.get());
    return node.get();
  }
  // A per-pixel source. `shared` sources also feed a sink, so that a consumer
  // cannot compute in place in their variable and gets a fresh one.
  TestNode* colour(bool shared = true) { return source(kFluxelPortDataType_Color, shared); }
  TestNode* scalar(bool shared = true) { return source(kFluxelPortDataType_Scalar, shared); }
  ConstNode* constant(float v) { return add(ConstNode::make(v)); }

  void connect(FluxelNode* from, FluxelNode* to, int input) {
    to->connectInputAtIndexToNodeOutputIndex(input, from, 0);
    tree->connectionsWereModified();
  }
  void drive(FluxelNode* from, FluxelNode* to, int parameter) {
    to->connectParameterAtIndexToNodeOutputIndex(parameter, from, 0);
    tree->connectionsWereModified();
  }
  void setFloat(FluxelNode* node, int parameter, float v) {
    node->parameters()[size_t(parameter)]->setFloatValue(v);
    node->valueChangedForParameter(node->parameters()[size_t(parameter)].get());
  }
  void setBool(FluxelNode* node, int parameter, bool v) {
    node->parameters()[size_t(parameter)]->setBoolValue(v);
    node->valueChangedForParameter(node->parameters()[size_t(parameter)].get());
  }
  void setPopup(FluxelNode* node, int parameter, int64_t item) {
    node->parameters()[size_t(parameter)]->setIndexOfSelectedItem(item);
    node->valueChangedForParameter(node->parameters()[size_t(parameter)].get());
  }

  template <class F>
  auto generate(F&& step) {
    gen = FakeGeneration();
    tree->setProgramGenerationContext(&gen);
    for (FluxelNode* s : sources_) s->fragProgVariableNameForOutputAtIndex(0);
    for (auto& n : tree->allNodes()) n->beginFragProgCreation();
    auto result = step();
    for (auto& n : tree->allNodes()) n->endFragProgCreation();
    tree->setProgramGenerationContext(nullptr);
    return result;
  }

  // The node's own text in a fresh generation; sources are named first, in
  // the order they were made (var1, var2, ...), before any node begins.
  std::optional<std::string> text(FluxelNode* node) {
    return generate([&] { return node->createFragProgString(); });
  }
  // The node's output variable as its consumers see it.
  std::optional<std::string> variable(FluxelNode* node, int64_t output = 0) {
    return generate([&] { return node->fragProgVariableNameForOutputAtIndex(output); });
  }
  foundation::Ref<FluxelTree> tree;
  FakeGeneration gen;

 private:
  TestNode* source(FluxelPortDataType type, bool shared) {
    TestNode* s = add(TestNode::make("source", 0, 1, type));
    if (shared) sink_->connectInputAtIndexToNodeOutputIndex(sinkInputs_++, s, 0);
    sources_.push_back(s);
    return s;
  }
  foundation::Ref<TestNode> sink_;
  int sinkInputs_ = 0;
  std::vector<FluxelNode*> sources_;
};
