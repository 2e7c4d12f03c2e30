// Effect documents: writing and reading a 2,000-node chain, with the document
// size in bytes. Both directions are linear in the node count, and reading
// does not nest deeper with the length of the chain.
#include <benchmark/benchmark.h>

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelDocument.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"

namespace {

// A small node with one colour input, one colour output and three parameters, so that every link
// of the chain puts both connections and parameter values into the document.
class ChainNode : public FluxelNode {
 public:
  explicit ChainNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor() {
    // A function-local static gives one descriptor for the whole process, so the reference handed
    // out by nodeClass() stays valid. The lambda builds a node from its name alone and ignores the
    // tree.
    static const FluxelNodeClass k = FluxelNodeClass::describe<ChainNode>(
        "ChainNode", &FluxelNode::classDescriptor(), {.displayName = "Chain"},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<ChainNode> make(const std::string& name) {
    auto n = makeWithDesignatedInit<ChainNode>(name, kFluxelNodeType_Operator,
                                               {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
                                               {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
    n->appendParameter(FluxelParameter::makeFloat("Amount", n.get(), 0, 1, 0.5, false));
    n->appendParameter(FluxelParameter::makePopup("Mode", n.get(), {"A", "B"}, 0));
    n->appendParameter(FluxelParameter::effectOpacityParamWithOwner(n.get()));
    return n;
  }
};

foundation::Ref<FluxelTree> chainTree(int count) {
  FluxelArchiveClasses::registerOnce();
  // The test class is registered before any document is written or read, since it is defined only
  // in this benchmark.
  FluxelArchiveClasses::registerNodeClass(ChainNode::classDescriptor());
  auto tree = FluxelTree::create(true);
  FluxelNode* upstream = tree->allNodes()[0].get();
  // The new tree already holds one node, so count - 1 are added: 2000 gives n0 to n1998 plus the
  // first node. BM_ReadDocument compares the node count with the same number.
  for (int i = 0; i < count - 1; ++i) {
    auto node = ChainNode::make("n" + std::to_string(i));
    tree->addNode(node.get());
    node->connectInputAtIndexToNodeOutputIndex(0, upstream, 0);
    upstream = node.get();
  }
  tree->rootInput()->connectToOutput(upstream->outputs()[0].get());
  return tree;
}

void BM_WriteDocument(benchmark::State& state) {
  auto tree = chainTree(int(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto data = FluxelDocument::dotCascorXMLDataRepresentation(*tree);
    // A failed write counts as 0 bytes.
    bytes = data ? data->size() : 0;
    benchmark::DoNotOptimize(data);
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteDocument)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  auto tree = chainTree(int(state.range(0)));
  // The document is written once, outside the loop, so only reading is timed.
  const std::string data = FluxelDocument::dotCascorXMLDataRepresentation(*tree).value_or("");
  for (auto _ : state) {
    auto read = FluxelDocument::treeFromDotCascorXMLData(data, nullptr);
    // The null test comes first because the node count is read through the result.
    if (!read || read->allNodes().size() != size_t(state.range(0))) state.SkipWithError("document did not read");
    benchmark::DoNotOptimize(read);
  }
  state.counters["bytes"] = double(data.size());
}
BENCHMARK(BM_ReadDocument)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
