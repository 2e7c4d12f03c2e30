// The render session a buffered node gets: inputs, scratch surfaces,
// subsampling, side-bus keys and extra channel outputs.
#include <gtest/gtest.h>

#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelRenderKeys.h"
#include "platform/foundation/Log.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXSurfacePool.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

using foundation::Ref;

TEST(SurfaceRequester, VerticalSubsamplingDefaultsToOne) {
  // A property that is not set falls back to 1 silently, while a zero or negative one falls back
  // to 1 with a warning.
  struct Case {
    foundation::Value value;
    double expected;
    bool logged;
  } cases[] = {
      {foundation::Value(), 1.0, false},
      {foundation::Value(0.0), 1.0, true},
      {foundation::Value(-2.0), 1.0, true},
      {foundation::Value(2.0), 2.0, false},
  };
  for (const Case& c : cases) {
    Ref<orvkit::OVXRenderContext> context = foundation::make<orvkit::OVXRenderContext>();
    // The null row leaves the property out altogether instead of storing a null under it.
    if (!c.value.isNull()) context->setObjectForProperty(c.value, kFluxelRenderProperty_SubsamplingV);
    FluxelKRSurfaceRequester requester(nullptr, nullptr, nullptr);
    requester.setRenderContext(context.get());
    // A fresh capture for each row keeps a warning from an earlier row from counting for a later
    // one.
    foundation::LogCapture log;
    EXPECT_DOUBLE_EQ(requester.verticalSubsampling(), c.expected) << c.value.description();
    EXPECT_EQ(log.contains("** fluxelmultipassrender warning: render session V subsampling is zero"), c.logged);
  }
}

// The requester has no output surface here, so just the side bus is checked and not what the node
// draws.
TEST(SurfaceRequester, SideBusKeysExistOnlyDuringTheCall) {
  FluxelKRSurfaceRequester requester(nullptr, nullptr, nullptr);
  EXPECT_FALSE(requester.acceptedRenderSideBusKeys());
  foundation::LogCapture log;
  // Outside a render no key is accepted, and the refusal shows up as a log line.
  requester.setRenderSideBusObjectForKey(foundation::Value(1), kFluxelRenderDataKey_ScriptReturn);
  EXPECT_TRUE(log.contains("invalid key: scriptReturn"));
  auto node = rendertest::TestBufferedNode::make("b");
  node->probe->publishUnder = {kFluxelRenderDataKey_ScriptReturn};
  // The node publishes the same key in both calls; the difference lies in what the caller offers.
  EXPECT_FALSE(requester.renderNodeWithAcceptedSideBusKeys(node.get(), {}));  // nothing offered: no results
  std::optional<foundation::Dictionary> results =
      requester.renderNodeWithAcceptedSideBusKeys(node.get(), {kFluxelRenderDataKey_ScriptReturn});
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->contains(kFluxelRenderDataKey_ScriptReturn));
  EXPECT_FALSE(requester.acceptedRenderSideBusKeys());
  // Without an output surface the render rectangle is empty.
  EXPECT_EQ(requester.outputRenderRect().size.width, 0.0);
}

class SurfaceRequesterGPUTest : public kirontest::GPUTest {};

TEST_F(SurfaceRequesterGPUTest, InputsScratchSurfacesAndChannels) {
  KRError err{};
  KRSurfaceRef output = KRSurfaceCreate(6, 3, kKRPixelFormat_RGBAFloat, &err);
  KRSurfaceRef pass = KRSurfaceCreate(6, 3, kKRPixelFormat_RGBAFloat, &err);
  // Declared outside the inner block so that it outlives the requester and can be counted
  // afterwards.
  Ref<orvkit::OVXSurfacePool> pool = foundation::make<orvkit::OVXSurfacePool>();
  {
    FluxelKRSurfaceRequester requester(output, pool.get(), nullptr);
    // Differs from the 6 by 3 output on purpose: the scratch surface below must come out as 5 by
    // 4, which shows that its size follows the project extent.
    requester.setProjectExtent(KRMakeSize(5, 4));
    // Its address serves as a source buffer that is not a surface, which the requester must detect
    // and answer with null.
    int notABuffer = 0;
    requester.setSourceBuffers({{0, pass}, {1, &notABuffer}});
    requester.setSourceClosureResults({{2, KRMakeRGBA(0.5, 0, 0, 1)}});
    EXPECT_EQ(requester.outputRenderRect().size.width, 6.0);
    EXPECT_EQ(requester.inputKRTextureAtIndex(0), KRSurfaceGetTexture(pass));
    foundation::LogCapture log;
    EXPECT_EQ(requester.inputKRTextureAtIndex(1), nullptr);
    EXPECT_TRUE(log.contains(" ** -[FluxelKRSurfaceRequester inputKRTextureAtIndex:]: unknown object for index 1"));
    EXPECT_EQ(requester.inputKRTextureAtIndex(3), nullptr);  // no pass, no host image
    KRRGBA c{};
    EXPECT_TRUE(requester.getConstantRGBAValueForInputAtIndex(&c, 2));
    EXPECT_EQ(c.r, 0.5);
    // A null result pointer is allowed and turns the call into a plain question whether the input
    // is constant.
    EXPECT_TRUE(requester.getConstantRGBAValueForInputAtIndex(nullptr, 2));
    EXPECT_FALSE(requester.getConstantRGBAValueForInputAtIndex(&c, 0));

    KRSurfaceRef scratch = requester.getTemporaryKRSurface();
    ASSERT_TRUE(scratch);
    EXPECT_TRUE(KRSurfaceMatchesSize(scratch, KRMakeSize(5, 4)));
    EXPECT_TRUE(requester.getTemporaryKRSurfaceWithSize(2, 2));
    // Both scratch surfaces are on the list, the default-sized one and the 2 by 2 one.
    EXPECT_EQ(requester.surfacesRequestedDuringRendering().size(), 2u);

    requester.setExtraOutputSurfaceForChannelNamed(pass, "depth");
    requester.setExtraOutputSurfaceForChannelNamed(pass, std::nullopt);  // no name: nothing
    EXPECT_EQ(requester.outputKRSurfaceForChannelNamed("depth"), pass);
    // A null surface takes the channel away again.
    requester.setExtraOutputSurfaceForChannelNamed(nullptr, "depth");
    EXPECT_EQ(requester.outputKRSurfaceForChannelNamed("depth"), nullptr);
    requester.setExtraOutputSurfaceForChannelNamed(pass, "matte");  // released with the requester
    // The list belongs to the requester, so the scratch surfaces go back to the pool before the
    // block ends. The count of zero below depends on this loop.
    for (KRSurfaceRef s : requester.surfacesRequestedDuringRendering()) pool->returnSurfaceToPool(s);
  }
  EXPECT_EQ(pool->inUseCount(), 0u);
  // The test still holds the reference from creating the surface, whatever the requester released
  // for its channels.
  KRSurfaceRelease(pass);
  KRSurfaceRelease(output);
}
