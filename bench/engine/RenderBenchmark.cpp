// Render engine costs at 1920x1080, many frames of unchanged trees:
//   - 30 pixel-wise nodes, drawn as one program;
//   - 10 pixel-wise nodes around 3 buffered passes;
// and two 30-node effects alternating every frame (BM_Alternate30NodeEffects,
// its own counters below).
// Reported per case: frames per second ("fps"); time spent outside the GPU
// per frame: the CPU time of the rendering thread inside the render call
// (planning, generation, parameter setting, command submission; "cpu_ms";
// llvmpipe rasterizes on threads of its own) and the call's wall time, which
// includes waits for the GPU between passes ("call_ms"); and surfaces the
// pool had to make per frame after the first frame ("pool_allocs_per_frame",
// expected 0).
//
// The pixel-wise nodes are the operator nodes Add and Multiply; when those do
// not render here, the test nodes of tests/engine/render stand in (label).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTree.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "nodes/operators/FluxelOpNode_Exposure.h"
#include "nodes/operators/FluxelOpNode_Gamma.h"
#include "nodes/operators/FluxelOpNode_Invert.h"
#include "nodes/operators/FluxelOpNode_Levels.h"
#include "nodes/operators/FluxelOpNode_Multiply.h"
#include "platform/kiron/ContextResources.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXSurfacePool.h"
#include "tests/engine/render/RenderTestNodes.h"

using foundation::Ref;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Scene {
  Ref<FluxelTree> tree;
  std::vector<Ref<FluxelNode>> nodes;
  FluxelNode* last = nullptr;

  explicit Scene(bool operators) : tree(FluxelTree::create()), operators_(operators) {
    last = tree->allNodes().front().get();
  }
  // A pixel-wise node reading the last node and the source image.
  void addPixelNode(int i) {
    Ref<FluxelNode> node;
    if (operators_) node = i % 2 ? Ref<FluxelNode>(FluxelOpNode_Multiply::create("mul", tree.get()))
                                 : Ref<FluxelNode>(FluxelOpNode_Add::create("add", tree.get()));
    else node = rendertest::PixelOpNode::make(i % 2 ? "MUL" : "ADD", 2);
    append(node);
    link(tree->allNodes().front().get(), node.get(), 1);
  }
  void addBufferedNode() { append(rendertest::TestBufferedNode::make("buffered", 0.5)); }
  void finish() {
    tree->connectInputAtIndexToNodeOutputIndex(0, last, 0);
    tree->connectionsWereModified();
  }

 private:
  void append(Ref<FluxelNode> node) {
    tree->addNode(node.get());
    link(last, node.get(), 0);
    last = node.get();
    nodes.push_back(std::move(node));
  }
  bool operators_;
};

Scene makeScene(int pixelNodes, int bufferedPasses, bool operators) {
  Scene scene(operators);
  const int perStretch = pixelNodes / (bufferedPasses + 1);
  int made = 0;
  for (int b = 0; b <= bufferedPasses; ++b) {
    const int count = b == bufferedPasses ? pixelNodes - made : perStretch;
    for (int i = 0; i < count; ++i) scene.addPixelNode(made++);
    if (b < bufferedPasses) scene.addBufferedNode();
  }
  scene.finish();
  return scene;
}

void runRender(benchmark::State& state, int pixelNodes, int bufferedPasses) {
  if (!KRSurfaceBeginAccessOnThread(nullptr)) {
    state.SkipWithError("no GPU access");
    return;
  }
  std::vector<float> pixels(size_t(kWidth) * kHeight * 4, 0.25f);
  KRTextureRef input = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, pixels.data(),
                                               size_t(kWidth) * 16, 0, nullptr);
  KRSurfaceRef surface = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
  Ref<orvkit::OVXRenderContext> context = foundation::make<orvkit::OVXRenderContext>();
  context->setKRTextureForIndex(input, 0);
  Ref<orvkit::OVXSurfacePool> pool = foundation::make<orvkit::OVXSurfacePool>();
  Ref<FluxelKRMultipassRender> engine = FluxelKRMultipassRender::createWithSurfacePool(pool.get());
  const KRRect rect = KRMakeRect(0, 0, kWidth, kHeight);

  bool operators = true;
  Scene scene = makeScene(pixelNodes, bufferedPasses, operators);
  auto render = [&] {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(scene.tree.get(), surface, rect,
                                                                               context.get(), nullptr);
  };
  if (!render()) {  // first frame: plans and compiles
    operators = false;
    scene = makeScene(pixelNodes, bufferedPasses, operators);
    if (!render()) state.SkipWithError("render failed");
  }
  KRSurfaceFinish(surface);
  state.SetLabel(operators ? "operator nodes" : "test nodes");

  using Clock = std::chrono::steady_clock;
  double cpuSeconds = 0, callSeconds = 0;
  size_t allocations = 0;
  for (auto _ : state) {
    const size_t before = pool->freeCount() + pool->inUseCount();
    const auto t0 = Clock::now();
    const double c0 = threadCPUSeconds();
    const bool ok = render();
    cpuSeconds += threadCPUSeconds() - c0;
    callSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    KRSurfaceFinish(surface);
    const size_t after = pool->freeCount() + pool->inUseCount();
    allocations += after > before ? after - before : 0;
    if (!ok) state.SkipWithError("render failed");
  }
  const double frames = double(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_ms"] = frames > 0 ? 1000.0 * cpuSeconds / frames : 0;
  state.counters["call_ms"] = frames > 0 ? 1000.0 * callSeconds / frames : 0;
  state.counters["pool_allocs_per_frame"] = frames > 0 ? double(allocations) / frames : 0;

  engine.reset();
  scene.tree.reset();
  KRSurfaceRelease(surface);
  context.reset();
  KRTextureRelease(input);
  KRSurfaceEndAccessOnThread(nullptr);
}

void setFloat(FluxelNode* node, int index, float value) {
  node->parameters()[size_t(index)]->setFloatValue(value);
  node->valueChangedForParameter(node->parameters()[size_t(index)].get());
}

// A chain of Invert, Levels 0.05-0.95, Gamma `gamma` and Exposure 0.1, repeated.
struct ToneChain {
  Ref<FluxelTree> tree = FluxelTree::create();
  std::vector<Ref<FluxelNode>> nodes;
  ToneChain(int ops, float gamma) {
    FluxelNode* last = tree->allNodes().front().get();
    for (int i = 0; i < ops; ++i) {
      Ref<FluxelNode> node;
      switch (i % 4) {
        case 0: node = FluxelOpNode_Invert::create("invert", tree.get()); break;
        case 1:
          node = FluxelOpNode_Levels::create("levels", tree.get());
          setFloat(node.get(), FluxelOpNode_Levels::kInBlack, 0.05f);
          setFloat(node.get(), FluxelOpNode_Levels::kInWhite, 0.95f);
          break;
        case 2:
          node = FluxelOpNode_Gamma::create("gamma", tree.get());
          setFloat(node.get(), FluxelOpNode_Gamma::kGamma, gamma);
          break;
        default:
          node = FluxelOpNode_Exposure::create("exposure", tree.get());
          setFloat(node.get(), FluxelOpNode_Exposure::kExposure, 0.1f);
          break;
      }
      tree->addNode(node.get());
      node->connectInputAtIndexToNodeOutputIndex(0, last, 0);
      last = node.get();
      nodes.push_back(node);
    }
    tree->connectInputAtIndexToNodeOutputIndex(0, last, 0);
    tree->connectionsWereModified();
  }
};

// Two different 30-node effects rendered alternately by one engine, as a
// host toggling between them (or undo and redo) does: each switch plans and
// generates anew, and the compiled program comes from the shared cache.
// Interleaved with frames of one unchanged effect; reports both medians and
// their ratio (target: at most 1.5), the compiles made, and now and then a
// switch with the cache emptied, to show what it saves.
void BM_Alternate30NodeEffects(benchmark::State& state) {
  if (!KRSurfaceBeginAccessOnThread(nullptr)) return state.SkipWithError("no GPU access");
  std::vector<float> pixels(size_t(kWidth) * kHeight * 4, 0.25f);
  KRTextureRef input = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, pixels.data(),
                                               size_t(kWidth) * 16, 0, nullptr);
  KRSurfaceRef surface = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
  Ref<orvkit::OVXRenderContext> context = foundation::make<orvkit::OVXRenderContext>();
  context->setKRTextureForIndex(input, 0);
  Ref<orvkit::OVXSurfacePool> pool = foundation::make<orvkit::OVXSurfacePool>();
  Ref<FluxelKRMultipassRender> steady = FluxelKRMultipassRender::createWithSurfacePool(pool.get());
  Ref<FluxelKRMultipassRender> toggling = FluxelKRMultipassRender::createWithSurfacePool(pool.get());
  const KRRect rect = KRMakeRect(0, 0, kWidth, kHeight);
  // Two tone chains that differ in one value: one edit, or undo and redo.
  ToneChain a(30, 1.1f), b(30, 1.2f);
  FluxelTree* last = nullptr;
  auto render = [&](FluxelKRMultipassRender* engine, FluxelTree* tree) {
    if (engine == toggling.get() && tree != last) {
      engine->forceRenderOnNext();  // what the C interface does when its renderer meets another tree
      last = tree;
    }
    bool ok = engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(tree, surface, rect, context.get(),
                                                                                  nullptr);
    KRSurfaceFinish(surface);
    return ok;
  };
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
  if (!render(steady.get(), a.tree.get()) || !render(toggling.get(), a.tree.get()) ||
      !render(toggling.get(), b.tree.get())) {
    state.SkipWithError("render failed");
  } else {
    kiron::ProgramCache& programs = kiron::GPUAccessLock::shared().resources().programs();
    std::vector<double> unchanged, alternating, uncached;
    int frame = 0;
    const uint64_t misses = programs.misses();
    for (auto _ : state) {
      auto t0 = Clock::now();
      render(steady.get(), a.tree.get());
      unchanged.push_back(ms(t0));
      t0 = Clock::now();
      render(toggling.get(), (++frame % 2 ? b : a).tree.get());
      alternating.push_back(ms(t0));
      if (frame % 8 == 0) {  // now and then the same switch with the cache emptied first: a compile
        programs.clear();
        t0 = Clock::now();
        render(toggling.get(), (++frame % 2 ? b : a).tree.get());
        uncached.push_back(ms(t0));
        render(toggling.get(), (++frame % 2 ? b : a).tree.get());  // compiles the other again, untimed
      }
    }
    state.counters["compiles"] = double(programs.misses() - misses);
    if (!uncached.empty()) {
      std::sort(uncached.begin(), uncached.end());
      state.counters["alternating_uncached_ms"] = uncached[uncached.size() / 2];
    }
    std::sort(unchanged.begin(), unchanged.end());
    std::sort(alternating.begin(), alternating.end());
    const double u = unchanged[unchanged.size() / 2], t = alternating[alternating.size() / 2];
    state.counters["unchanged_ms"] = u;
    state.counters["alternating_ms"] = t;
    state.counters["alternating_per_unchanged"] = t / u;
  }
  steady.reset();
  toggling.reset();
  a.tree.reset();
  b.tree.reset();
  KRSurfaceRelease(surface);
  context.reset();
  KRTextureRelease(input);
  KRSurfaceEndAccessOnThread(nullptr);
}

void BM_Render30PixelNodes(benchmark::State& state) { runRender(state, 30, 0); }
void BM_Render10PixelNodes3BufferedPasses(benchmark::State& state) { runRender(state, 10, 3); }

}  // namespace

BENCHMARK(BM_Render30PixelNodes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Alternate30NodeEffects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Render10PixelNodes3BufferedPasses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
