// The transform nodes at 1920x1080 on float surfaces, each rendered by the
// render engine (source -> node -> output). Every figure is read against the
// plain copy pass (KRSurfaceCopyTexture plus KRSurfaceFinish) timed in the
// same run. Counters: accumulator surfaces made per frame (after the first).
#include <benchmark/benchmark.h>

#include <vector>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelTree.h"
#include "nodes/buffered/FluxelBufNode_2DTransform.h"
#include "nodes/buffered/FluxelBufNode_3DTransform.h"
#include "nodes/buffered/FluxelBufNode_PlaceOver.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/kiron/KRTexture.h"
#include "platform/orvkit/OVXRenderContext.h"

using foundation::Ref;

namespace {

// Each float image here is 1920 * 1080 * 16 bytes, about 33 MB, so a render pass costs far more
// than the host code around it.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Images {
  KRTextureRef input = nullptr;
  KRTextureRef background = nullptr;
  KRSurfaceRef output = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  Images() {
    // Surface access begins on this thread before the textures and the surface below are made.
    KRSurfaceBeginAccessOnThread(nullptr);
    CascorRegisterNodeClasses();
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    // The remainder runs from 0 to 1023, so values stay within 0 to 1 and alpha varies like the
    // colours: i = 1 gives 37/1023, i = 28 gives (1036 - 1024)/1023 = 12/1023.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 37) % 1024) / 1023.0f;
    // A row is 1920 pixels of four 4-byte floats, hence kWidth * 16 = 30,720 bytes.
    input = KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, pixels.data(), kWidth * 16, 0, nullptr);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 11) % 512) / 511.0f;
    background =
        KRTextureCreateWithData(kWidth, kHeight, kKRPixelFormat_RGBAFloat, pixels.data(), kWidth * 16, 0, nullptr);
    output = KRSurfaceCreate(kWidth, kHeight, kKRPixelFormat_RGBAFloat, nullptr);
    context = foundation::make<orvkit::OVXRenderContext>();
    context->setKRTextureForIndex(input, 0);
    context->setKRTextureForIndex(background, 1);
  }
};

// Built on the first call and never deleted, so no GPU object is released during static
// destruction. Callers fetch it before their timed loop, which keeps the set-up out of the
// figures.
Images& images() {
  static Images* i = new Images();
  return *i;
}

void BM_CopyPass(benchmark::State& state) {
  Images& im = images();
  for (auto _ : state) {
    KRSurfaceCopyTexture(im.output, im.input, nullptr);
    // The finish belongs inside the loop: without it the time would cover handing over the
    // commands and not the drawing itself.
    KRSurfaceFinish(im.output);
  }
}
// Wall-clock time is used because a thread waiting for the GPU may use hardly any CPU time.
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClearPass(benchmark::State& state) {
  Images& im = images();
  for (auto _ : state) {
    KRSurfaceClear(im.output, KRZeroRGBA);
    KRSurfaceFinish(im.output);
  }
}
BENCHMARK(BM_ClearPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renders `tree` once untimed (planning, shaders), then per iteration.
void renderLoop(benchmark::State& state, FluxelTree* tree) {
  Images& im = images();
  Ref<FluxelKRMultipassRender> engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  // One complete frame: each call gets its own thread pool, which is released only after the
  // surface has finished.
  auto frame = [&] {
    KRPoolRef pool = KRPoolCreateForThread();
    const bool ok = engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        tree, im.output, KRMakeRect(0, 0, kWidth, kHeight), im.context.get(), nullptr);
    KRSurfaceFinish(im.output);
    KRPoolRelease(pool);
    return ok;
  };
  // An error set before the loop makes the loop below run no iterations, so a tree that cannot
  // render yields an error and no time.
  if (!frame()) state.SkipWithError("render failed");
  for (auto _ : state) frame();
}

// Builds source -> node -> tree output and leaves input 1 free; BM_PlaceOver links its grey node
// there. The source is read from the front of the fresh tree's node list, before other nodes are
// added.
Ref<FluxelTree> treeWith(Ref<FluxelNode> node, bool background = false) {
  Ref<FluxelTree> tree = FluxelTree::create();
  FluxelNode* source = tree->allNodes().front().get();
  node->connectInputAtIndexToNodeOutputIndex(0, source, 0);
  tree->addNode(node.get());
  if (background) {
    // This local reference ends with the block, so from then on the tree has to keep the
    // background node alive.
    Ref<FluxelNode> back = FluxelTextureSourceNode::createWithTextureUnit("background", 2);
    tree->addNode(back.get());
    node->connectInputAtIndexToNodeOutputIndex(2, back.get(), 0);
  }
  tree->connectInputAtIndexToNodeOutputIndex(0, node.get(), 0);
  // Called once after the links above are in place; a caller that adds a link later has to call it
  // again.
  tree->connectionsWereModified();
  return tree;
}

// 2D Transform: range(0) 0 unrotated, 1 rotated; range(1) the quality.
void BM_2DTransform(benchmark::State& state) {
  auto node = FluxelBufNode_2DTransform::create("t", nullptr);
  node->parameters()[0]->setFloatValue(0.1f);
  node->parameters()[2]->setFloatValue(0.8f);
  // Parameters are addressed by position, so a change to the node's parameter order would silently
  // alter what is measured.
  node->parameters()[4]->setIndexOfSelectedItem(state.range(1));
  node->parameters()[5]->setFloatValue(state.range(0) ? 30.0f : 0.0f);
  Ref<FluxelTree> tree = treeWith(node);
  renderLoop(state, tree.get());
}
// The unrotated case runs at quality 0 only; the rotated one, at 30 degrees, runs at all four
// qualities from 0 to 3.
BENCHMARK(BM_2DTransform)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_3DTransform(benchmark::State& state) {
  auto node = FluxelBufNode_3DTransform::create("d", nullptr);
  // The argument picks the item of the first parameter; the other values are the same in both
  // runs, so their times can be compared.
  node->parameters()[0]->setIndexOfSelectedItem(state.range(0));
  node->parameters()[5]->setFloatValue(30);
  node->parameters()[7]->setFloatValue(1.5f);
  Ref<FluxelTree> tree = treeWith(node);
  renderLoop(state, tree.get());
}
BENCHMARK(BM_3DTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Place Over over a background: range(0) 0 direct path, 1 composite path
// (constant grey alpha).
void BM_PlaceOver(benchmark::State& state) {
  auto node = FluxelBufNode_PlaceOver::create("p", nullptr);
  node->parameters()[4]->setFloatValue(0.75f);
  node->parameters()[6]->setFloatValue(10);
  Ref<FluxelTree> tree = treeWith(node, true);
  // Declared outside the branch so that this reference lasts through renderLoop.
  Ref<FluxelNode> grey;
  if (state.range(0)) {
    grey = FluxelNodeRegistry::nodeClassNamed("Color")->makeNode("grey", nullptr);
    for (int i = 0; i < 4; ++i) grey->parameters()[size_t(i)]->setFloatValue(0.5f);
    tree->addNode(grey.get());
    node->connectInputAtIndexToNodeOutputIndex(1, grey.get(), 0);
    // treeWith has already reported its own links, so the link to input 1 needs a second call.
    tree->connectionsWereModified();
  }
  renderLoop(state, tree.get());
}
BENCHMARK(BM_PlaceOver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
