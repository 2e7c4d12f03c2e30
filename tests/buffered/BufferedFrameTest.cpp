// The buffered family's frame: a buffered node that reports a failed render
// makes the whole render fail with kFluxelRenderError_BufferedNodeFailed
// instead of answering success over whatever its pooled output held.
#include <gtest/gtest.h>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

using foundation::Ref;

namespace {

// Clears its output to a colour, then reports failure when told to.
class ReportingNode : public FluxelNode {
 public:
  explicit ReportingNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  // The descriptor is a function-local static, built on the first call and shared by all
  // instances.
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<ReportingNode>(
        "BufferedFrameReportingNode", &FluxelNode::classDescriptor(),
        {.displayName = "Reporting", .category = "Test", .requiresBufferedRendering = true}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static Ref<ReportingNode> make() {
    return makeWithDesignatedInit<ReportingNode>(
        "reporting", kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "out")});
  }
  // The output is filled before the failure is reported, so a failing render still leaves
  // plausible pixels behind. The test therefore depends on the report and not on the output's
  // content.
  void doBufferedKRRendering(FluxelKRSurfaceRequester* r) override {
    KRSurfaceClear(r->outputKRSurface(), KRMakeRGBA(0.25, 0.5, 0.75, 1));
    if (*fail) {
      r->setRenderingFailed(42, "told to fail");
      r->setRenderingFailed(43, "second report");  // the first wins
    }
  }
  // The copy takes the same shared flag in place of its own new one, so flipping it through the
  // original also reaches copies made earlier.
  Ref<FluxelNode> copy() const override {
    Ref<FluxelNode> c = FluxelNode::copy();
    static_cast<ReportingNode*>(c.get())->fail = fail;
    return c;
  }
  std::shared_ptr<bool> fail = std::make_shared<bool>(false);
};

class BufferedFrameTest : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    GPUTest::SetUp();
    // 2 x 2 pixels with 4 channels each need 16 floats, all set to 1.
    input = kirontest::makeFloatTexture(2, 2, kirontest::Pixels(16, 1.0f));
    context = foundation::make<orvkit::OVXRenderContext>();
    context->setKRTextureForIndex(input, 0);
    surface = KRSurfaceCreate(2, 2, kKRPixelFormat_RGBAFloat, nullptr);
    tree = FluxelTree::create();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  }
  // The engine and tree go first, then the surface, and the context before the texture it was
  // given. The base class tears down last, once the fixture has let go of its own objects.
  void TearDown() override {
    engine.reset();
    tree.reset();
    KRSurfaceRelease(surface);
    context.reset();
    KRTextureRelease(input);
    GPUTest::TearDown();
  }
  // Renders the whole tree into the full 2 x 2 surface; the result is false when the render
  // failed.
  bool render() {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(tree.get(), surface,
                                                                               KRMakeRect(0, 0, 2, 2), context.get(),
                                                                               nullptr);
  }
  KRTextureRef input = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  KRSurfaceRef surface = nullptr;
  Ref<FluxelTree> tree;
  Ref<FluxelKRMultipassRender> engine;
};

// Renders three times with the same engine: good, failing, good. The last one shows that an error
// does not stick, since lastRenderingError returns to None.
TEST_F(BufferedFrameTest, AReportedFailureFailsTheRenderAndTheNextGoodRenderSucceeds) {
  auto node = ReportingNode::make();
  // A new tree already holds a node, and its first one feeds the node under test.
  link(tree->allNodes().front().get(), node.get());
  rendertest::finish(tree.get(), {node.get()}, node.get());
  ASSERT_TRUE(render());
  EXPECT_EQ(engine->lastRenderingError(), kFluxelRenderError_None);

  *node->fail = true;
  EXPECT_FALSE(render());
  EXPECT_EQ(engine->lastRenderingError(), kFluxelRenderError_BufferedNodeFailed);
  // Pins the numeric value, so renumbering the enum fails here.
  EXPECT_EQ(kFluxelRenderError_BufferedNodeFailed, 5);

  *node->fail = false;
  EXPECT_TRUE(render());
  EXPECT_EQ(engine->lastRenderingError(), kFluxelRenderError_None);
}

// Checks the requester alone, built with null arguments and no GPU fixture. The second report must
// change neither the code nor the message.
TEST(BufferedFrameSession, TheFirstReportedFailureWins) {
  Ref<FluxelKRSurfaceRequester> session = foundation::make<FluxelKRSurfaceRequester>(nullptr, nullptr, nullptr);
  EXPECT_FALSE(session->renderingFailed());
  session->setRenderingFailed(7, "first");
  session->setRenderingFailed(8, "second");
  EXPECT_TRUE(session->renderingFailed());
  EXPECT_EQ(session->renderingFailureCode(), 7);
  EXPECT_EQ(session->renderingFailureMessage(), "first");
}

}  // namespace
