// A fixture that renders one node over a float source image on Mesa:
// source -> node -> output, read back as floats (row 0 first).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTree.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

// Builds a small tree around the node under test, renders it into a float surface and compares the
// pixels. A test calls setImage first, then build, then render, and expectPixels last; the
// texture, surface, tree and render context are kept in the fixture between those calls. setImage
// also sizes the output to the image, so a test that wants another output size calls setOutputSize
// after it.
class SingleNodeRender : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    GPUTest::SetUp();
    CascorRegisterNodeClasses();
    context = foundation::make<orvkit::OVXRenderContext>();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  }
  // The engine, tree and context go before the surface and texture, and the base class is torn
  // down last because the rest was made on top of it.
  void TearDown() override {
    engine.reset();
    tree.reset();
    held.reset();
    context.reset();
    KRSurfaceRelease(surface);
    KRTextureRelease(texture);
    GPUTest::TearDown();
  }
  void setImage(int w, int h, const kirontest::Pixels& px) {
    imageW = w, imageH = h, image = px;
    // The fixture owns its texture and gives up the old one here, so a test may set several images
    // in turn.
    KRTextureRelease(texture);
    texture = kirontest::makeFloatTexture(w, h, px);
    context->setKRTextureForIndex(texture, 0);
    setOutputSize(w, h);
  }
  void setOutputSize(int w, int h) {
    KRSurfaceRelease(surface);
    surface = KRSurfaceCreate(w, h, kKRPixelFormat_RGBAFloat, nullptr);
    width = w, height = h;
  }
  // source (or `feeder` between them) -> node -> output.
  FluxelNode* build(foundation::Ref<FluxelNode> node, foundation::Ref<FluxelNode> feeder = nullptr) {
    tree = FluxelTree::create();
    // The first node of a new tree serves as the image source.
    FluxelNode* source = tree->allNodes().front().get();
    std::vector<FluxelNode*> nodes{node.get()};
    if (feeder) {
      link(source, feeder.get());
      link(feeder.get(), node.get());
      nodes.push_back(feeder.get());
    } else {
      link(source, node.get());
    }
    rendertest::finish(tree.get(), nodes, node.get());
    // Keeps the node alive beside the tree, since the caller gets only a raw pointer; the next
    // build() replaces it.
    held = node;
    feederHeld = feeder;
    return node.get();
  }
  static void link(FluxelNode* from, FluxelNode* to) { to->connectInputAtIndexToNodeOutputIndex(0, from, 0); }
  bool render() {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        tree.get(), surface, KRMakeRect(0, 0, width, height), context.get(), nullptr);
  }
  // Compares the read-back with `want` (RGBA floats, row 0 first).
  void expectPixels(const kirontest::Pixels& want, const std::string& what, double tolerance) {
    const kirontest::Pixels got = kirontest::readSurface(surface);
    // Sizes must match first, or the loop could read past the end of want. A failed assertion
    // leaves only this function, so the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    // With width 16, i = 70 is pixel 70 / 4 = 17, reported as (1, 1), channel 70 % 4 = 2.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], tolerance) << what << " at pixel (" << (i / 4) % size_t(width) << ", "
                                              << i / 4 / size_t(width) << ") channel " << i % 4;
  }

  // Kept on the CPU with its size, so a test can work out its expected pixels from the same
  // source.
  kirontest::Pixels image;
  int imageW = 0, imageH = 0;
  KRTextureRef texture = nullptr;
  KRSurfaceRef surface = nullptr;
  int width = 0, height = 0;
  foundation::Ref<orvkit::OVXRenderContext> context;
  foundation::Ref<FluxelKRMultipassRender> engine;
  foundation::Ref<FluxelTree> tree;
  foundation::Ref<FluxelNode> held, feederHeld;
};
