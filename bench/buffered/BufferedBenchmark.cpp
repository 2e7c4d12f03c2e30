// Buffered image nodes at 1920x1080 on float surfaces, rendered by the render
// engine. Every figure is also given as a ratio to the plain copy pass
// (KRSurfaceCopyTexture plus KRSurfaceFinish) timed in the same run, one
// copy after each frame ("x_copy", medians; the machine is shared, so repeat).
// After the first frame a case must build no program and create no surface
// ("programs_after_first", "surfaces_after_first", expected 0).
//
// Targets: Gaussian amount 10 <= 5x; fast approximation at 2 to 400 each <= 6x
// and 400 <= 1.5x amount 16; 1D Blur amount 10 <= 3x; 2D MinMax Size 5 <= 5x;
// a cached render over a time-invariant input <= 1.3x; Convolution (3x3) <= 2.5x. Without the fast
// approximation the cost grows with the amount (no target).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTree.h"
#include "nodes/buffered/FluxelBufNode_1DBlur.h"
#include "nodes/buffered/FluxelBufNode_2DMinMax.h"
#include "nodes/buffered/FluxelBufNode_3x3Conv.h"
#include "nodes/buffered/FluxelBufNode_GaussianBlur.h"
#include "platform/kiron/KRConvolver.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXSurfacePool.h"
#include "tests/engine/render/RenderTestNodes.h"

using foundation::Ref;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Images {
  KRTextureRef input = nullptr;
  KRSurfaceRef output = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  Images() {
    KRSurfaceBeginAccessOnThread(nullptr);
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 37) % 1024) / 1023.0f;
    input = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, pixels.data(), kWidth * 16, 0, nullptr);
    output = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
    context = foundation::make<orvkit::OVXRenderContext>();
    context->setKRTextureForIndex(input, 0);
  }
};

Images& images() {
  static Images* i = new Images();
  return *i;
}

double copyOnce() {
  Images& im = images();
  const auto start = Clock::now();
  KRSurfaceCopyTexture(im.output, im.input, nullptr);
  KRSurfaceFinish(im.output);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The copy pass of this run, measured before the first case that needs it.
double copyMilliseconds() {
  static const double ms = [] {
    std::vector<double> t;
    for (int i = 0; i < 40; ++i) t.push_back(copyOnce());
    return median(t);
  }();
  return ms;
}

void BM_CopyPass(benchmark::State& state) {
  std::vector<double> t;
  for (auto _ : state) t.push_back(copyOnce());
  state.counters["ms"] = median(t);
  state.counters["x_copy"] = median(t) / copyMilliseconds();
}
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

enum Kind { kGaussian, kGaussianFull, kOneD, kMinMax, kGaussianCached, kConv3x3 };

// One render of a tree source -> node (or a time-invariant texture -> node).
void runCase(benchmark::State& state, Kind kind, double amount) {
  Images& im = images();
  Ref<FluxelTree> tree = FluxelTree::create();
  Ref<FluxelNode> node;
  switch (kind) {
    case kGaussian:
    case kGaussianCached:
      node = FluxelBufNode_GaussianBlur::create("gauss", tree.get());
      break;
    case kGaussianFull:
      node = FluxelBufNode_GaussianBlur::create("gauss", tree.get());
      node->parameters()[0]->setBoolValue(false);
      break;
    case kOneD: node = FluxelBufNode_1DBlur::create("oned", tree.get()); break;
    case kMinMax: node = FluxelBufNode_2DMinMax::create("minmax", tree.get()); break;
    case kConv3x3: {
      auto conv = FluxelBufNode_3x3Conv::create("conv", tree.get());
      conv->setMixerValues({1, 2, 1, 2, 4, 2, 1, 2, 1});
      node = conv;
      break;
    }
  }
  node->parameters()[1]->setFloatValue(float(amount));
  Ref<rendertest::TestTextureProviderNode> provider;
  if (kind == kGaussianCached) {
    provider = rendertest::TestTextureProviderNode::make("still");
    provider->probe->texture = im.input;
    link(provider.get(), node.get());
    rendertest::finish(tree.get(), {node.get(), provider.get()}, node.get());
  } else {
    link(tree->allNodes().front().get(), node.get());
    rendertest::finish(tree.get(), {node.get()}, node.get());
  }
  auto pool = foundation::make<orvkit::OVXSurfacePool>();
  Ref<FluxelKRMultipassRender> engine = FluxelKRMultipassRender::createWithSurfacePool(pool.get());
  auto frame = [&] {
    const auto start = Clock::now();
    const bool ok = engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        tree.get(), im.output, KRMakeRect(0, 0, kWidth, kHeight), im.context.get(), nullptr);
    KRSurfaceFinish(im.output);
    if (!ok) state.SkipWithError("render failed");
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  frame();  // the first frame builds programs and surfaces
  const uint64_t programs = KRConvolverGetProgramBuildCount();
  const uint64_t surfaces = KRSurfaceGetCreateCount();
  // Each frame is paired with a copy pass timed right after it, so that both
  // see the same load on a shared machine.
  std::vector<double> t, copies;
  for (auto _ : state) {
    t.push_back(frame());
    copies.push_back(copyOnce());
  }
  const uint64_t programsAfter = KRConvolverGetProgramBuildCount(), surfacesAfter = KRSurfaceGetCreateCount();
  state.counters["ms"] = median(t);
  state.counters["copy_ms"] = median(copies);
  state.counters["x_copy"] = median(t) / median(copies);
  state.counters["programs_after_first"] = double(programsAfter - programs);
  state.counters["surfaces_after_first"] = double(surfacesAfter - surfaces);
}

void BM_GaussianBlur(benchmark::State& state) { runCase(state, kGaussian, double(state.range(0))); }
BENCHMARK(BM_GaussianBlur)->Arg(2)->Arg(10)->Arg(16)->Arg(50)->Arg(100)->Arg(400)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

void BM_GaussianBlurFull(benchmark::State& state) { runCase(state, kGaussianFull, double(state.range(0))); }
BENCHMARK(BM_GaussianBlurFull)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Arg(400)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_1DBlur(benchmark::State& state) { runCase(state, kOneD, double(state.range(0))); }
BENCHMARK(BM_1DBlur)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

void BM_2DMinMax(benchmark::State& state) { runCase(state, kMinMax, double(state.range(0))); }
BENCHMARK(BM_2DMinMax)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

void BM_Conv3x3(benchmark::State& state) { runCase(state, kConv3x3, double(state.range(0))); }
BENCHMARK(BM_Conv3x3)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// The node's program alone, drawn straight into the output: the share of the
// render above that is the nine taps rather than the engine's passes.
void BM_Conv3x3ProgramOnly(benchmark::State& state) {
  Images& im = images();
  const std::string& text = FluxelBufNode_3x3Conv::_conv3x3FragProgString();
  KRShaderRef shader = KRShaderCreateWithString(text.data(), text.size(), 1, 2, nullptr);
  const float w[4] = {0.1f, 0.1f, 0.1f, 0.1f}, o[4] = {-1, 1, 0, 0};
  for (int i = 0; i < 3; ++i) KRShaderSetParameterf(shader, i, w);
  KRShaderSetParameterf(shader, 3, o);
  KRShaderSetParameterf(shader, 4, o);
  const double copy = copyMilliseconds();
  std::vector<double> t;
  for (auto _ : state) {
    const auto start = Clock::now();
    KRSurfaceCopyTextureWithShader(im.output, im.input, shader);
    KRSurfaceFinish(im.output);
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  KRShaderRelease(shader);
  state.counters["ms"] = median(t);
  state.counters["x_copy"] = median(t) / copy;
}
BENCHMARK(BM_Conv3x3ProgramOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

void BM_GaussianBlurCached(benchmark::State& state) { runCase(state, kGaussianCached, double(state.range(0))); }
BENCHMARK(BM_GaussianBlurCached)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
