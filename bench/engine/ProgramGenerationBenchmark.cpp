// Program generation on large effects: a chain of 1,000 pixel-wise nodes fed
// by the source image, and a wide tree in which 512 nodes read a few shared
// source images and a balanced tree of sums gathers them (about 1,000 nodes).
// Each iteration generates the whole ARB program once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/FluxelNode.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelTree.h"

using foundation::make;
using foundation::Ref;

namespace {

// A pixel-wise operator with one or two colour inputs: "MUL" or "ADD".
class BenchOpNode : public FluxelNode {
 public:
  explicit BenchOpNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k =
        FluxelNodeClass::describe<BenchOpNode>("BenchOpNode", &FluxelNode::classDescriptor(), {}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<BenchOpNode> make(int inputs) {
    std::vector<Ref<FluxelInput>> ins;
    for (int i = 0; i < inputs; ++i) ins.push_back(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input"));
    auto n = makeWithDesignatedInit<BenchOpNode>("op", kFluxelNodeType_Operator, std::move(ins),
                                                 {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "result")});
    n->appendParameter(FluxelParameter::makeFloat("Amount", n.get(), 0, 1, 0.5, false));
    return n;
  }
  std::optional<std::string> createFragProgString() override {
    auto out = fragProgVariableNameForOutputAtIndex(0);
    auto a = inputs()[0]->fragProgVariableName();
    if (!out || !a) return std::nullopt;
    if (inputs().size() == 1) return "MUL " + *out + ", " + *a + ", " + *parameters()[0]->fragProgVariableName() + "; \n";
    auto b = inputs()[1]->fragProgVariableName();
    if (!b) return std::nullopt;
    return "ADD " + *out + ", " + *a + ", " + *b + "; \n";
  }
};

template <class N>
N* add(FluxelTree& tree, Ref<N> node) {
  tree.addNode(node.get());
  return node.get();
}

Ref<FluxelTree> makeChain(int length) {
  auto tree = FluxelTree::create();
  FluxelNode* previous = tree->allNodes()[0].get();
  for (int i = 0; i < length; ++i) {
    auto* node = add(*tree, BenchOpNode::make(1));
    node->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    previous = node;
  }
  tree->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
  tree->connectionsWereModified();
  return tree;
}

Ref<FluxelTree> makeWideTree(int leaves, int images) {
  auto tree = FluxelTree::create(false);
  std::vector<FluxelNode*> sources;
  for (int i = 0; i < images; ++i) sources.push_back(add(*tree, FluxelTextureSourceNode::createWithTextureUnit("", i % 8 + 1)));
  std::vector<FluxelNode*> row;
  for (int i = 0; i < leaves; ++i) {
    auto* leaf = add(*tree, BenchOpNode::make(1));
    leaf->connectInputAtIndexToNodeOutputIndex(0, sources[size_t(i) % sources.size()], 0);
    row.push_back(leaf);
  }
  while (row.size() > 1) {
    std::vector<FluxelNode*> next;
    for (size_t i = 0; i + 1 < row.size(); i += 2) {
      auto* sum = add(*tree, BenchOpNode::make(2));
      sum->connectInputAtIndexToNodeOutputIndex(0, row[i], 0);
      sum->connectInputAtIndexToNodeOutputIndex(1, row[i + 1], 0);
      next.push_back(sum);
    }
    if (row.size() % 2) next.push_back(row.back());
    row = std::move(next);
  }
  tree->connectInputAtIndexToNodeOutputIndex(0, row[0], 0);
  tree->connectionsWereModified();
  return tree;
}

void runGeneration(benchmark::State& state, FluxelTree& tree) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = tree.arbFragProgRepresentation();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["nodes"] = double(tree.allNodes().size());
  state.counters["program_bytes"] = double(bytes);
}

// 1,000 nodes; 4,000 shows that the time grows linearly.
void BM_GenerateChain(benchmark::State& state) {
  auto tree = makeChain(int(state.range(0)));
  runGeneration(state, *tree);
}
BENCHMARK(BM_GenerateChain)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_GenerateWideTreeSharedSources(benchmark::State& state) {
  auto tree = makeWideTree(512, int(state.range(0)));
  runGeneration(state, *tree);
}
BENCHMARK(BM_GenerateWideTreeSharedSources)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
