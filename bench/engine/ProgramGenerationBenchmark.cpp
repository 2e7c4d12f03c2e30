// Program generation on large effects built of real operator nodes:
//   - a chain of Invert, Levels 0.05-0.95, Gamma 1.1 and Exposure 0.1 nodes
//     fed by the source image;
//   - a diamond lattice: each stage splits the previous result into an Add
//     and a Multiply with the source image and joins them with a Multiply,
//     so the number of paths doubles with every stage (a walk that visits
//     every path is exponential here);
//   - a wide tree in which 512 test nodes read a few shared source images and
//     a balanced tree of sums gathers them (about 1,000 nodes).
// Each iteration generates the whole ARB program once; "us_per_node" is the
// time per node. Linear generation keeps us_per_node flat from 1,000 to
// 10,000 nodes. BM_PlanOperatorChain plans the chain into passes of at most
// 2,000 instructions, as the render engine does before its first frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelPassPlanner.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelTree.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "nodes/operators/FluxelOpNode_Exposure.h"
#include "nodes/operators/FluxelOpNode_Gamma.h"
#include "nodes/operators/FluxelOpNode_Invert.h"
#include "nodes/operators/FluxelOpNode_Levels.h"
#include "nodes/operators/FluxelOpNode_Multiply.h"

using foundation::make;
using foundation::Ref;

namespace {

// A pixel-wise test operator with one or two colour inputs: "MUL" or "ADD".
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

void setFloat(FluxelNode* node, int parameter, float v) {
  node->parameters()[size_t(parameter)]->setFloatValue(v);
  node->valueChangedForParameter(node->parameters()[size_t(parameter)].get());
}

// Invert, Levels 0.05-0.95, Gamma 1.1, Exposure 0.1, repeated.
Ref<FluxelNode> makeOperator(FluxelTree& tree, int i) {
  switch (i % 4) {
    case 0: return FluxelOpNode_Invert::create("invert", &tree);
    case 1: {
      auto n = FluxelOpNode_Levels::create("levels", &tree);
      setFloat(n.get(), FluxelOpNode_Levels::kInBlack, 0.05f);
      setFloat(n.get(), FluxelOpNode_Levels::kInWhite, 0.95f);
      return n;
    }
    case 2: {
      auto n = FluxelOpNode_Gamma::create("gamma", &tree);
      setFloat(n.get(), FluxelOpNode_Gamma::kGamma, 1.1f);
      return n;
    }
    default: {
      auto n = FluxelOpNode_Exposure::create("exposure", &tree);
      setFloat(n.get(), FluxelOpNode_Exposure::kExposure, 0.1f);
      return n;
    }
  }
}

Ref<FluxelTree> makeOperatorChain(int length) {
  auto tree = FluxelTree::create();
  FluxelNode* previous = tree->allNodes()[0].get();
  for (int i = 0; i < length; ++i) {
    auto* node = add(*tree, makeOperator(*tree, i));
    node->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    previous = node;
  }
  tree->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
  tree->connectionsWereModified();
  return tree;
}

// Stages of three nodes: a = prev + image, b = prev * image, prev = a * b.
Ref<FluxelTree> makeDiamondLattice(int nodes) {
  auto tree = FluxelTree::create();
  FluxelNode* image = tree->allNodes()[0].get();
  FluxelNode* previous = image;
  for (int i = 0; i + 3 <= nodes; i += 3) {
    auto* a = add(*tree, FluxelOpNode_Add::create("add", tree.get()));
    auto* b = add(*tree, FluxelOpNode_Multiply::create("multiply", tree.get()));
    auto* join = add(*tree, FluxelOpNode_Multiply::create("multiply", tree.get()));
    a->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    a->connectInputAtIndexToNodeOutputIndex(1, image, 0);
    b->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    b->connectInputAtIndexToNodeOutputIndex(1, image, 0);
    join->connectInputAtIndexToNodeOutputIndex(0, a, 0);
    join->connectInputAtIndexToNodeOutputIndex(1, b, 0);
    previous = join;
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
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string text = tree.arbFragProgRepresentation();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  const double nodes = double(tree.allNodes().size());
  state.counters["nodes"] = nodes;
  state.counters["program_bytes"] = double(bytes);
  state.counters["us_per_node"] = seconds * 1e6 / double(state.iterations()) / nodes;
}

void BM_GenerateOperatorChain(benchmark::State& state) {
  auto tree = makeOperatorChain(int(state.range(0)));
  runGeneration(state, *tree);
}
BENCHMARK(BM_GenerateOperatorChain)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GenerateDiamondLattice(benchmark::State& state) {
  auto tree = makeDiamondLattice(int(state.range(0)));
  runGeneration(state, *tree);
}
BENCHMARK(BM_GenerateDiamondLattice)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlanOperatorChain(benchmark::State& state) {
  auto tree = makeOperatorChain(int(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int32_t error = 0;
    Ref<FluxelMultipassTree> plan = FluxelPassPlanner::multipassTreeFromTree(tree.get(), 2000, &error);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!plan || error) state.SkipWithError("no plan");
    benchmark::DoNotOptimize(plan);
  }
  state.counters["us_per_node"] = seconds * 1e6 / double(state.iterations()) / double(tree->allNodes().size());
}
BENCHMARK(BM_PlanOperatorChain)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GenerateWideTreeSharedSources(benchmark::State& state) {
  auto tree = makeWideTree(512, int(state.range(0)));
  runGeneration(state, *tree);
}
BENCHMARK(BM_GenerateWideTreeSharedSources)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
