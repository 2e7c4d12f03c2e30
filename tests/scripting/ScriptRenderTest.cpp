// renderInSurface on Mesa: an embedded effect drawn into a script surface with
// the script's slider value and the texture bound to the surface's drawing context.
#include <gtest/gtest.h>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelTreeDescription.h"
#include "platform/foundation/Log.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "scripting/OVJSBridge_CascorRenderer.h"
#include "tests/kiron/KironTestSupport.h"
#include "tests/scripting/ScriptFixture.h"

using foundation::Value;

namespace {

// Invert with its opacity driven by a Slider node (slot 1).
foundation::Ref<FluxelTree> invertBySlider() {
  // Failed steps are recorded with EXPECT and answered with a null tree, because ASSERT can't
  // return from a function that has a result. The test then stops at its own ASSERT_TRUE(tree).
  foundation::Ref<foundation::Error> error;
  foundation::Ref<FluxelTree> tree =
      FluxelTreeDescription::treeFromJSON(R"({"rootNode": {"nodeClass": "Invert", "name": "inv"}})", &error);
  EXPECT_TRUE(tree);
  if (!tree) return nullptr;
  FluxelNode* invert = nullptr;
  // The node is looked up by the name given in the JSON, since the tree is the one thing
  // treeFromJSON hands back.
  for (const auto& n : tree->allNodes())
    if (n->name() == "inv") invert = n.get();
  foundation::Ref<FluxelNode> slider = FluxelTreeDescription::createNodeForClassNamed("Slider", std::string("s"), tree.get());
  EXPECT_TRUE(invert && slider);
  if (!invert || !slider) return nullptr;
  tree->addNode(slider.get());
  // The slider's output 0 now feeds parameter 1, so the amount comes from the 'Slider 1' value
  // that each render supplies.
  EXPECT_TRUE(invert->connectParameterAtIndexToNodeOutputIndex(1, slider.get(), 0));
  tree->connectionsWereModified();
  return tree;
}

class ScriptRender : public ScriptFixture {
 protected:
  void SetUp() override {
    CascorRegisterNodeClasses();
    input_ = kirontest::makeFloatTexture(2, 1, {0.2f, 0.4f, 0.6f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f});
    container.interpreter().loadBridgeClass(orvkit::OVJSBridge_KRSurface::bridgeClass());
  }
  // The bridge made in the test wraps this same texture, so it is invalidated in the test body
  // before this release runs.
  void TearDown() override { KRTextureRelease(input_); }

  // The same tree rendered straight through the engine.
  kirontest::Pixels direct(FluxelTree* tree, double slider) {
    // This path involves no script: slider and texture go straight into the render context under
    // the same name and index that the script uses, so a difference from the scripted picture
    // comes from the bridge.
    KRSurfaceRef surface = KRSurfaceCreate(2, 1, kKRPixelFormat_RGBAFloat, nullptr);
    auto context = foundation::make<orvkit::OVXRenderContext>();
    context->setDoubleValueForParameterNamed(slider, "Slider 1");
    context->setKRTextureForIndex(input_, 0);
    auto engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
    EXPECT_TRUE(engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(tree, surface, KRMakeRect(0, 0, 2, 1),
                                                                                    context.get(), nullptr));
    kirontest::Pixels pixels = kirontest::readSurface(surface);
    KRSurfaceRelease(surface);
    return pixels;
  }

  KRTextureRef input_ = nullptr;
};

TEST_F(ScriptRender, RendersTheEffectWithTheScriptsSliderAndInput) {
  foundation::Ref<FluxelTree> tree = invertBySlider();
  ASSERT_TRUE(tree);
  KRSurfaceRef target = KRSurfaceCreate(2, 1, kKRPixelFormat_RGBAFloat, nullptr);
  ASSERT_TRUE(target);
  auto surface = foundation::Ref<orvkit::OVJSBridge_KRSurface>::adopt(
      new orvkit::OVJSBridge_KRSurface(target, container.jsContextRef(), &node));
  auto inputBridge = foundation::Ref<orvkit::OVJSBridge_KRTexture>::adopt(
      new orvkit::OVJSBridge_KRTexture(input_, container.jsContextRef(), &node));
  auto renderer = foundation::Ref<OVJSBridge_CascorRenderer>::adopt(new OVJSBridge_CascorRenderer(
      FluxelKRMultipassRender::createWithSurfacePool(nullptr), tree, container.jsContextRef(), &node));
  // The capture has to exist before the script runs, because the warning about 'Slider 2' is
  // logged during that run.
  foundation::LogCapture log;
  // The three params cover three outcomes: a number that is applied, a color that passes without a
  // log line, and a string that is reported and skipped while the render still goes on.
  run("s.drawingContext.setTexture(0, t); r.params = {'Slider 1': 0.25, 'Color Picker 1': new Color(1, 0, 0, 1),"
      "'Slider 2': 'loud'}; r.renderInSurface(s);",
      {Value(renderer), Value(surface), Value(inputBridge)}, {"r", "s", "t"});
  kirontest::Pixels got = kirontest::readSurface(target);
  kirontest::Pixels want = direct(tree.get(), 0.25);
  kirontest::Pixels untouched = direct(tree.get(), 0.0);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
  // With slider 0 the formula below leaves red at 0.2, against 0.35 with 0.25. Without this check,
  // two renders that both ignored the slider would still agree with each other.
  EXPECT_NE(want, untouched);  // the slider changes the picture
  // Red of pixel 0: 0.2 + 0.25 * ((1 - 0.2) - 0.2).
  EXPECT_NEAR(got[0], 0.35, 1e-5);
  EXPECT_TRUE(log.contains("the value of 'Slider 2' is not a number; not applied"));
  EXPECT_FALSE(log.contains("Color Picker 1"));
  // The bridges hold target and input_, so they are invalidated while both still exist, and the
  // surface is released after that.
  renderer->invalidate();
  surface->invalidate();
  inputBridge->invalidate();
  KRSurfaceRelease(target);
}

}  // namespace
