// The histogram of Levels and Select Tone Range through a real render: the
// node's own pass, the 8-bit read-back, the 4096-byte layout on the side bus
// when the viewer watches the node, and the node handing it to its model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelNodeUIControllerFactory.h"
#include "engine/FluxelRenderKeys.h"
#include "engine/FluxelViewerServices.h"
#include "nodes/operators/FluxelConvNode_Color.h"
#include "nodes/operators/FluxelNodeUIController_Levels.h"
#include "nodes/operators/FluxelOpNode_Invert.h"
#include "nodes/operators/FluxelOpNode_Levels.h"
#include "nodes/operators/FluxelOpNode_SelectRange.h"
#include "platform/foundation/Log.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/kiron/KironTestSupport.h"

namespace {

using foundation::Ref;

// Eight pixels in all, so the counts of a histogram table that takes in every pixel add up to 8.
constexpr int kW = 4, kH = 2;

class Delivery : public FluxelSideBusDelegate {
 public:
  void rendererDidReceiveSideBusDataForNode(FluxelKRMultipassRender*, const foundation::Dictionary& data,
                                            FluxelNode* node) override {
    results.push_back(data);
    nodes.push_back(node);
  }
  std::vector<foundation::Dictionary> results;
  std::vector<FluxelNode*> nodes;
};

// Four tables of 256 counters, 4 bytes each, follow one another, so a table takes 1024 bytes.
// Table 2, value 102 starts at byte 2 * 1024 + 102 * 4 = 2456. The copy avoids reading a uint32_t
// through a byte pointer that may not be aligned for it.
uint32_t count(const foundation::Data& histogram, int table, int value) {
  uint32_t n;
  std::memcpy(&n, histogram.data() + table * 1024 + value * 4, 4);
  return n;
}

// The texture and the surface are plain handles that TearDown must release by hand, while the Ref
// members are reset. A test may replace the tree during its run, but the engine and the context
// stay the same, so state left in them carries over to the next render.
class ToneHistogramTest : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    GPUTest::SetUp();
    FluxelNodeUIController_Levels::registerMaker();
    // 8-bit values exactly: red 51 (0.2) on six pixels and 255 on two; green 0; blue 102; alpha 255.
    for (int i = 0; i < kW * kH; ++i) input.insert(input.end(), {i < 6 ? 0.2f : 1.0f, 0.0f, 0.4f, 1.0f});
    texture = kirontest::makeFloatTexture(kW, kH, input);
    context = foundation::make<orvkit::OVXRenderContext>();
    // Slot 0 holds the image that the tree's source node shows. A test changes the picture by
    // putting another texture in this slot.
    context->setKRTextureForIndex(texture, 0);
    KRError err{};
    surface = KRSurfaceCreate(kW, kH, kKRPixelFormat_RGBAFloat, &err);
    tree = FluxelTree::create();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
  }
  // Users go before what they use: the engine before the tree and the surface, the context before
  // the texture it was given, and the base class last.
  void TearDown() override {
    engine.reset();
    tree.reset();
    KRSurfaceRelease(surface);
    context.reset();
    KRTextureRelease(texture);
    // The factory is shared by the whole process, so the maker registered in SetUp is replaced
    // with null and does not leak into other tests.
    FluxelNodeUIControllerFactory::shared().registerMaker(FluxelNodeUIController_Levels::kClassName, nullptr);
    GPUTest::TearDown();
  }
  // Expects a tree that already holds its source as the first node. The node is wired between that
  // source and input 0 of the tree, which supplies the rendered picture. Parameters may be
  // connected afterwards, but then connectionsWereModified has to be called again.
  void attach(FluxelNode* node, bool watched) {
    tree->addNode(node);
    node->connectInputAtIndexToNodeOutputIndex(0, tree->allNodes().front().get(), 0);
    tree->connectInputAtIndexToNodeOutputIndex(0, node, 0);
    tree->connectionsWereModified();
    // The empty value matters as much as the tag: the context is reused, so a tag from an earlier
    // turn would otherwise still name a watched node.
    context->setObjectForProperty(watched ? foundation::Value(node->tag()) : foundation::Value(),
                                  kFluxelRenderProperty_SideBusMonitoredNodeTag);
  }
  bool render(Delivery& delivery) {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(tree.get(), surface,
                                                                               KRMakeRect(0, 0, kW, kH), context.get(),
                                                                               &delivery);
  }
  // Gives null unless there was exactly one delivery and it holds data under the monitoring key.
  // The pointer leads into the Delivery, which must outlive it and stay unchanged.
  const foundation::Data* histogramIn(const Delivery& d) {
    if (d.results.size() != 1) return nullptr;
    const foundation::Value* v = d.results[0].find(kFluxelRenderDataKey_SideBusMonitoring);
    return v ? v->asData() : nullptr;
  }

  kirontest::Pixels input;
  KRTextureRef texture = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  KRSurfaceRef surface = nullptr;
  Ref<FluxelTree> tree;
  Ref<FluxelKRMultipassRender> engine;
};


TEST_F(ToneHistogramTest, LevelsPublishesItsInputHistogramOnlyWhenWatched) {
  for (bool watched : {true, false}) {
    SCOPED_TRACE(watched);
    // Each turn has a new tree but the same engine, so the engine is told to render afresh and not
    // rely on what it did for the previous tree.
    tree = FluxelTree::create();
    engine->forceRenderOnNext();
    Ref<FluxelOpNode_Levels> levels = FluxelOpNode_Levels::create("levels", nullptr);
    levels->parameters()[FluxelOpNode_Levels::kHistogram]->setBoolValue(true);
    attach(levels.get(), watched);
    // A gamma of 2 from a colour: the program needs no scalar literal operand.
    Ref<FluxelConvNode_Color> two = FluxelConvNode_Color::create("two", nullptr);
    two->setRedGreenBlueAlpha(2, 2, 2, 2);
    tree->addNode(two.get());
    levels->connectParameterAtIndexToNodeOutputIndex(FluxelOpNode_Levels::kGamma, two.get(), 0);
    // attach announced its own connections before the gamma was wired, so this later connection
    // needs its own call.
    tree->connectionsWereModified();
    // Holds in both turns: the histogram switch alone gives the node its own pass, and watching
    // decides whether the result is delivered.
    ASSERT_TRUE(levels->needsBufferedRendering());
    Delivery delivery;
    ASSERT_TRUE(render(delivery));
    ASSERT_NE(engine->currentPlan(), nullptr);
    // The pass draws the levels program: sqrt of the input.
    const kirontest::Pixels out = kirontest::readSurface(surface);
    // The square root of 0.2 is about 0.447 and that of 0.4 about 0.632. Alpha stays 1 because
    // Levels leaves it alone by default.
    EXPECT_NEAR(out[0], std::sqrt(0.2f), 2e-3f);
    EXPECT_NEAR(out[2], std::sqrt(0.4f), 2e-3f);
    EXPECT_NEAR(out[3], 1.0f, 1e-6f);
    if (!watched) {
      EXPECT_TRUE(delivery.results.empty());
      continue;
    }
    const foundation::Data* histogram = histogramIn(delivery);
    ASSERT_NE(histogram, nullptr);
    ASSERT_EQ(histogram->size(), 4096u);
    // Red 0.2 * 255 is 51, so the counts describe the input of the node. The output, 0.447, would
    // have landed near 114.
    EXPECT_EQ(count(*histogram, 0, 51), 6u);
    EXPECT_EQ(count(*histogram, 0, 255), 2u);
    EXPECT_EQ(count(*histogram, 1, 0), 8u);
    EXPECT_EQ(count(*histogram, 2, 102), 8u);
    EXPECT_EQ(count(*histogram, 3, 255), 8u);
    // The viewer hands the results to the node on the main thread; it goes to the editor model.
    levels->didReceiveRenderSideResultsWithController(delivery.results[0], nullptr);
    auto* model = dynamic_cast<FluxelNodeUIController_Levels*>(levels->nodeUIController());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->histogramData().has_value());
    EXPECT_EQ(*model->histogramData(), *histogram);
    // Results without a histogram say nothing about it, so the model keeps the one it has.
    levels->didReceiveRenderSideResultsWithController(foundation::Dictionary{{"other", 1}}, nullptr);
    EXPECT_TRUE(model->histogramData().has_value());  // nothing new: kept
    const foundation::Data shortData(100, 0);
    // Data of the wrong length is refused and also drops the histogram held so far, so the display
    // does not go on showing a stale one.
    model->setHistogramData(&shortData);
    EXPECT_FALSE(model->histogramData().has_value());
  }
}

TEST_F(ToneHistogramTest, SelectRangePublishesTheLumaHistogram) {
  Ref<FluxelOpNode_SelectRange> range = FluxelOpNode_SelectRange::create("range", nullptr);
  range->parameters()[FluxelOpNode_SelectRange::kHistogram]->setBoolValue(true);
  // Setting the value does not tell the node here; the test makes the call through which the node
  // and its range view follow a change.
  range->valueChangedForParameter(range->parameters()[FluxelOpNode_SelectRange::kHistogram].get());
  attach(range.get(), true);
  Delivery delivery;
  ASSERT_TRUE(render(delivery));
  const foundation::Data* histogram = histogramIn(delivery);
  ASSERT_NE(histogram, nullptr);
  ASSERT_EQ(histogram->size(), 4096u);
  // Luma of (0.2, 0, 0.4) and (1, 0, 0.4) at 8 bits.
  const int dark = int(std::lround((0.2126f * 0.2f + 0.0722f * 0.4f) * 255));
  const int light = int(std::lround((0.2126f + 0.0722f * 0.4f) * 255));
  // The two lumas fall in bins 18 (0.0714 * 255 = 18.2) and 62 (0.2415 * 255 = 61.6). Rounding on
  // the GPU may land one bin off, so three neighbours are added up; the two groups are too far
  // apart to overlap.
  EXPECT_EQ(count(*histogram, 0, dark) + count(*histogram, 0, dark - 1) + count(*histogram, 0, dark + 1), 6u);
  EXPECT_EQ(count(*histogram, 0, light) + count(*histogram, 0, light - 1) + count(*histogram, 0, light + 1), 2u);
  EXPECT_EQ(count(*histogram, 3, 255), 8u);
  range->didReceiveRenderSideResultsWithController(delivery.results[0], nullptr);
  ASSERT_TRUE(range->rangeView()->histogramData().has_value());
  EXPECT_EQ(range->rangeView()->histogramData()->size(), 4096u);
  // Switching the histogram off clears it from the display at once.
  range->parameters()[FluxelOpNode_SelectRange::kHistogram]->setBoolValue(false);
  // The stored histogram is cleared in this call, without another render, and the node then no
  // longer asks for its own pass.
  range->valueChangedForParameter(range->parameters()[FluxelOpNode_SelectRange::kHistogram].get());
  EXPECT_FALSE(range->rangeView()->histogramData().has_value());
  EXPECT_FALSE(range->needsBufferedRendering());
}

// A parameter driven by another branch reads that branch's pass in the
// node's own pass as it does in the single program: the histogram does not
// change the picture.
TEST_F(ToneHistogramTest, HistogramPassRendersTheImageOfTheNodeWithoutIt) {
  // The makers are plain function pointers, which works because the lambdas below capture nothing.
  struct Case {
    const char* label;
    Ref<FluxelNode> (*make)();
    int driven;     // parameter driven by the inverted image
    int histogram;  // the histogram switch
    bool gammaOfInverse = false;  // the result is pow(x, 1 / (1 - x))
  };
  const Case cases[] = {
      {"Levels, Gamma driven", [] { return Ref<FluxelNode>(FluxelOpNode_Levels::create("levels", nullptr)); },
       FluxelOpNode_Levels::kGamma, FluxelOpNode_Levels::kHistogram, true},
      {"Levels, Input white driven", [] { return Ref<FluxelNode>(FluxelOpNode_Levels::create("levels", nullptr)); },
       FluxelOpNode_Levels::kInWhite, FluxelOpNode_Levels::kHistogram},
      {"Select Tone Range, centre driven",
       [] { return Ref<FluxelNode>(FluxelOpNode_SelectRange::create("range", nullptr)); },
       FluxelOpNode_SelectRange::kCenter, FluxelOpNode_SelectRange::kHistogram},
  };
  kirontest::Pixels image;
  // Red climbs from 0.2 to 0.55 across the eight pixels and blue falls from 0.6 to 0.25, so a pass
  // that reads the wrong pixel changes the result.
  for (int i = 0; i < kW * kH; ++i) image.insert(image.end(), {0.2f + 0.05f * i, 0.4f, 0.6f - 0.05f * i, 1.0f});
  KRTextureRef own = kirontest::makeFloatTexture(kW, kH, image);
  context->setKRTextureForIndex(own, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kirontest::Pixels off;
    // The turn without the histogram comes first because its picture is the reference for the
    // second.
    for (bool histogram : {false, true}) {
      tree = FluxelTree::create();
      engine->forceRenderOnNext();
      // Fetched while the source is the first node. It stays first when the inverter is added, so
      // attach finds the same source later.
      FluxelNode* source = tree->allNodes().front().get();
      Ref<FluxelNode> node = c.make();
      Ref<FluxelNode> invert = FluxelOpNode_Invert::create("invert", nullptr);
      tree->addNode(invert.get());
      invert->connectInputAtIndexToNodeOutputIndex(0, source, 0);
      node->parameters()[size_t(c.histogram)]->setBoolValue(histogram);
      attach(node.get(), histogram);
      // Image and parameter both come from the source, one directly and one through the inverter,
      // so the parameter differs from pixel to pixel.
      node->connectParameterAtIndexToNodeOutputIndex(c.driven, invert.get(), 0);
      tree->connectionsWereModified();
      ASSERT_EQ(node->needsBufferedRendering(), histogram);
      Delivery delivery;
      ASSERT_TRUE(render(delivery)) << tree->arbFragProgRepresentation();
      const kirontest::Pixels out = kirontest::readSurface(surface);
      if (!histogram) {
        off = out;
        continue;
      }
      ASSERT_EQ(out.size(), off.size());
      // The tolerance is tight since both ways must run the same arithmetic on the same values.
      for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], off[i], 1e-6f) << "component " << i;
      EXPECT_NE(histogramIn(delivery), nullptr);
    }
    // Two equal pictures could be wrong in the same way, so the first pixel is also checked
    // against the formula: red is 0.2 to the power 1 / 0.8, about 0.134.
    if (c.gammaOfInverse) {
      // (0.2, 0.4, 0.6) under the gammas (0.8, 0.6, 0.4).
      EXPECT_NEAR(off[0], std::pow(0.2f, 1 / 0.8f), 1e-3f);
      EXPECT_NEAR(off[1], std::pow(0.4f, 1 / 0.6f), 1e-3f);
      EXPECT_NEAR(off[2], std::pow(0.6f, 1 / 0.4f), 1e-3f);
    }
  }
  // The fixture's texture goes back into the context before the local one is released, so the
  // context is not left holding a released texture.
  context->setKRTextureForIndex(texture, 0);
  KRTextureRelease(own);
}

TEST(ToneRangeModel, FollowsParametersAndCopiesGetTheirOwn) {
  Ref<FluxelOpNode_SelectRange> range = FluxelOpNode_SelectRange::create("range", nullptr);
  EXPECT_EQ(std::strlen(FluxelOpNode_SelectRange::kLuminanceProgram), 160u);
  ASSERT_NE(range->rangeView(), nullptr);
  EXPECT_EQ(range->parameters()[4]->customView(), range->rangeView());
  EXPECT_DOUBLE_EQ(range->rangeView()->centerValue(), 0.5);
  // 0.1 has no exact float, so once widened to double it differs slightly from the double 0.1. The
  // centres 0.5 and 0.25 are exact and can be compared directly.
  EXPECT_NEAR(range->rangeView()->rangeWidth(), 0.1, 1e-7);
  range->parameters()[0]->setFloatValue(0.25f);
  range->valueChangedForParameter(range->parameters()[0].get());
  EXPECT_DOUBLE_EQ(range->rangeView()->centerValue(), 0.25);
  // The copy is made after the centre moved, so its view has to start at 0.25 and not at the
  // default 0.5.
  Ref<FluxelNode> copy = range->copy();
  auto* r2 = static_cast<FluxelOpNode_SelectRange*>(copy.get());
  ASSERT_NE(r2->rangeView(), nullptr);
  EXPECT_NE(r2->rangeView(), range->rangeView());
  EXPECT_DOUBLE_EQ(r2->rangeView()->centerValue(), 0.25);
  // The custom view of the copied parameter must be the copy's own view; otherwise the two nodes
  // would share one editor.
  EXPECT_EQ(r2->parameters()[4]->customView(), r2->rangeView());
}

}  // namespace
