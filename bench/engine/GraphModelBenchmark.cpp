// Graph-model costs on large effects: a 2,000-node chain and a 200-node
// diamond lattice (rows of two nodes, each fed by both nodes of the row
// above, so the number of paths doubles with every row). Each case times
// connectionsWereModified, a deep copy, and the upstream searches.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"

using foundation::make;
using foundation::Ref;

namespace {

// Builds two synthetic node graphs and times what the tree does with them, using a node class that
// has colour ports but no program code. The two builders connect nodes from the sources downward
// and finish by connecting the last node to input 0 of the tree. makeGraph picks the builder from
// the benchmark argument, 0 for the chain and otherwise the lattice, and graphName must follow the
// same rule to keep the labels right. Apart from BM_Build, each case builds its graph once before
// the timed loop and reuses it in every iteration.
class BenchNode : public FluxelNode {
 public:
  explicit BenchNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    // The function-local static gives the class one descriptor at one address, the address that
    // the superclass search is handed.
    static const FluxelNodeClass k =
        FluxelNodeClass::describe<BenchNode>("BenchNode", &FluxelNode::classDescriptor(), {}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<BenchNode> make(int inputs) {
    std::vector<Ref<FluxelInput>> ins;
    // The qualification is needed because inside this class the plain name make finds the static
    // member, not the foundation function.
    for (int i = 0; i < inputs; ++i) ins.push_back(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input"));
    return makeWithDesignatedInit<BenchNode>("n", kFluxelNodeType_Operator, std::move(ins),
                                             {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "value")});
  }
};

Ref<FluxelTree> makeChain(int length) {
  auto tree = FluxelTree::create(false);
  Ref<FluxelNode> previous = BenchNode::make(0);
  tree->addNode(previous.get());
  // Node 0 has no inputs, so the loop starts at 1 and makes length - 1 nodes with one input each.
  for (int i = 1; i < length; ++i) {
    Ref<FluxelNode> node = BenchNode::make(1);
    tree->addNode(node.get());
    node->connectInputAtIndexToNodeOutputIndex(0, previous.get(), 0);
    previous = node;
  }
  tree->connectInputAtIndexToNodeOutputIndex(0, previous.get(), 0);
  return tree;
}

Ref<FluxelTree> makeDiamondLattice(int nodes) {
  auto tree = FluxelTree::create(false);
  std::vector<Ref<FluxelNode>> row{BenchNode::make(0), BenchNode::make(0)};
  for (auto& n : row) tree->addNode(n.get());
  // Leaves room for the bottom node. With nodes = 200 the loop runs for made = 2, 4, ... 196,
  // which is 98 rows, so the graph has 2 + 196 + 1 = 199 nodes.
  for (int made = 2; made + 2 <= nodes - 1; made += 2) {
    std::vector<Ref<FluxelNode>> next{BenchNode::make(2), BenchNode::make(2)};
    for (auto& n : next) {
      tree->addNode(n.get());
      n->connectInputAtIndexToNodeOutputIndex(0, row[0].get(), 0);
      n->connectInputAtIndexToNodeOutputIndex(1, row[1].get(), 0);
    }
    row = std::move(next);
  }
  // Joins the two nodes of the last row, so that one output leads to the whole lattice.
  Ref<FluxelNode> bottom = BenchNode::make(2);
  tree->addNode(bottom.get());
  bottom->connectInputAtIndexToNodeOutputIndex(0, row[0].get(), 0);
  bottom->connectInputAtIndexToNodeOutputIndex(1, row[1].get(), 0);
  tree->connectInputAtIndexToNodeOutputIndex(0, bottom.get(), 0);
  return tree;
}

Ref<FluxelTree> makeGraph(int kind) { return kind == 0 ? makeChain(2000) : makeDiamondLattice(200); }
const char* graphName(int kind) { return kind == 0 ? "chain2000" : "diamondLattice200"; }

void BM_Build(benchmark::State& state) {
  // The temporary reference to the new tree is dropped within the iteration, so that release is
  // timed as well.
  for (auto _ : state) benchmark::DoNotOptimize(makeGraph(int(state.range(0))));
  state.SetLabel(graphName(int(state.range(0))));
}

void BM_ConnectionsWereModified(benchmark::State& state) {
  auto tree = makeGraph(int(state.range(0)));
  for (auto _ : state) tree->connectionsWereModified();
  state.SetLabel(graphName(int(state.range(0))));
}

void BM_DeepCopy(benchmark::State& state) {
  auto tree = makeGraph(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tree->deepCopy());
  state.SetLabel(graphName(int(state.range(0))));
}

void BM_Searches(benchmark::State& state) {
  auto tree = makeGraph(int(state.range(0)));
  // The three searches share one iteration, so the reported time is their sum.
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree->findRootConnectedNodesWithSuperclass(&BenchNode::classDescriptor()));
    benchmark::DoNotOptimize(tree->findRootConnectedNodesThatAcknowledgeBoolSelector(&FluxelNode::isHostValueDependent));
    benchmark::DoNotOptimize(tree->hasUpstreamConnectionToNode(nullptr));
  }
  state.SetLabel(graphName(int(state.range(0))));
}

}  // namespace

BENCHMARK(BM_Build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionsWereModified)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Searches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
