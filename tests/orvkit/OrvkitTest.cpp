// The application-framework layer: render contexts, standard names, the
// surface pool, colour text, map conversion and image search.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/kiron/KRTexture.h"
#include "platform/orvkit/KRMapConversion.h"
#include "platform/orvkit/KRRGBAFromNSString.h"
#include "platform/orvkit/OVImage.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXStandardParamName.h"
#include "platform/orvkit/OVXSurfacePool.h"
#include "platform/orvkit/Orvkit.h"

using namespace orvkit;

namespace {

// The second call must leave the framework initialized.
TEST(Orvkit, InitializeIsRepeatable) {
  OrvkitInitialize(nullptr, nullptr);
  OrvkitInitialize(nullptr, nullptr);
  EXPECT_TRUE(OrvkitIsInitialized());
}

TEST(OVXStandardParamName, NamesSlidersAndPickers) {
  struct Case {
    int64_t kind, index;
    const char* name;
  };
  // Kind 256 has eight sliders and kind 512 four colour pickers. The number in the name is the
  // index plus one, so index 7 gives "Slider 8". An index outside the range, a negative one or
  // another kind gives an empty name.
  const Case cases[] = {{256, 0, "Slider 1"}, {256, 7, "Slider 8"},         {256, 8, ""},
                        {512, 0, "Color Picker 1"}, {512, 3, "Color Picker 4"}, {512, 4, ""},
                        {256, -1, ""},          {100, 0, ""}};
  for (const Case& c : cases) EXPECT_EQ(OVXStandardParamName(c.kind, c.index), c.name) << c.kind << "/" << c.index;
}

TEST(OVXRenderContext, ReadsBackWhatWasWrittenAndNoneOtherwise) {
  auto ctx = foundation::make<OVXRenderContext>();
  // A parameter that was never set has no value, which callers can tell apart from a stored 0.
  EXPECT_FALSE(ctx->doubleValueForParameterNamed("Slider 1").has_value());
  EXPECT_FALSE(ctx->rgbaValueForParameterNamed("Color Picker 1").has_value());
  EXPECT_TRUE(ctx->objectForProperty("outputRect").isNull());
  EXPECT_EQ(ctx->krTextureAtIndex(0), nullptr);
  ctx->setDoubleValueForParameterNamed(0.125, "Slider 1");
  ctx->setRGBAValueForParameterNamed(KRMakeRGBA(0.1, 0.2, 0.3, 0.4), "Color Picker 2");
  ctx->setObjectForProperty(foundation::Value(7), "sideBusMonitoredNodeTag");
  EXPECT_EQ(*ctx->doubleValueForParameterNamed("Slider 1"), 0.125);
  EXPECT_EQ(ctx->rgbaValueForParameterNamed("Color Picker 2")->b, 0.3);
  EXPECT_EQ(ctx->objectForProperty("sideBusMonitoredNodeTag").integerValue(), 7);
  // Sliders and pickers are stored apart from the properties, so just the one object set above is
  // counted.
  EXPECT_EQ(ctx->propertyDictionary().size(), 1u);

  KRTextureRef t = KRTextureCreateWithData(2, 2, kKRPixelFormat_RGBA8, nullptr, 0, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ctx->setKRTextureForIndex(t, 3);
  foundation::LogCapture log;
  // The capture has to exist before this call to see the message. Slots run from 0 to 7, so index
  // 8 is refused and logged.
  ctx->setKRTextureForIndex(t, 8);
  EXPECT_TRUE(log.contains("outside 0-7"));
  KRTextureRelease(t);  // the context still holds it
  EXPECT_EQ(KRTextureGetWidth(ctx->krTextureAtIndex(3)), 2);
  KRTextureArrayRef array = ctx->createKRTextureArray();
  // One slot is filled, and its texture keeps index 3 in the array instead of moving to the front.
  // The array belongs to the caller, who releases it.
  EXPECT_EQ(KRTextureArrayInUseCount(array), 1);
  EXPECT_EQ(KRTextureArrayAt(array, 3), ctx->krTextureAtIndex(3));
  KRTextureArrayRelease(array);
}

TEST(OVXRenderContext, ClosureContextBindsSlidersAndPickersBySlot) {
  auto ctx = foundation::make<OVXRenderContext>();
  ctx->setDoubleValueForParameterNamed(0.5, "Slider 3");
  ctx->setRGBAValueForParameterNamed(KRMakeRGBA(1, 2, 3, 4), "Color Picker 4");
  ctx->setDoubleValueForParameterNamed(9.0, "Slider 9");  // not a standard name
  KRFPClosureContextRef closureContext = ctx->createKRFPClosureContext();
  // The number in a slot name is the number in the parameter name: v4 is Color Picker 4 and s3 is
  // Slider 3. (1, 2, 3, 4) * 0.5 gives (0.5, 1, 1.5, 2). s1 was never set and counts as 0, so the
  // ADD leaves x at 0.5. The result is read from r1.
  const std::string text = "!!ARBfp1.0\nMUL r2, v4, s3;\nADD r2.x, r2, s1;\nMOV r1, r2;\nEND";
  KRFPClosureRef closure = KRFPClosureCreateWithString(text.c_str(), text.size());
  KRRGBA out{};
  ASSERT_TRUE(KRFPClosureExecuteWithContext(closure, &out, closureContext, 0));
  EXPECT_EQ(out.r, 0.5);
  EXPECT_EQ(out.g, 1.0);
  EXPECT_EQ(out.a, 2.0);
  KRFPClosureDestroy(closure);
  KRFPClosureContextDestroy(closureContext);
}

TEST(OVXSurfacePool, ReusesRoundsAndPurges) {
  auto pool = foundation::make<OVXSurfacePool>();
  KRSurfaceRef a = pool->surfaceWithSize(KRMakeSize(10.5, 4.4));  // rounds to 11 x 4
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(KRSurfaceMatchesSize(a, KRMakeSize(11, 4)));
  // The first surface is still in use, so the pool has to make a second one of the same size.
  KRSurfaceRef b = pool->surfaceWithSize(KRMakeSize(11, 4));
  EXPECT_NE(a, b);
  pool->returnSurfaceToPool(a);
  // This takes the surface out again, which is why it is returned once more below.
  EXPECT_EQ(pool->surfaceWithSize(KRMakeSize(11, 4)), a);
  pool->returnSurfaceToPool(a);
  pool->returnSurfaceToPool(b);
  foundation::LogCapture log;
  pool->returnSurfaceToPool(b);  // twice: ignored
  EXPECT_TRUE(log.contains("in the pool already"));
  // The repeated return adds no second entry; otherwise one surface could be handed to two users.
  EXPECT_EQ(pool->freeCount(), 2u);
  KRSurfaceRef other = pool->surfaceWithSize(KRMakeSize(3, 3));
  pool->returnSurfaceToPool(other);
  // Three surfaces are free at this point. Keeping 11 x 4 drops the 3 x 3 one and leaves two;
  // keeping 3 x 3 next drops both of those.
  pool->purgeAllExceptSize(KRMakeSize(11, 4));
  EXPECT_EQ(pool->freeCount(), 2u);
  pool->purgeAllExceptSize(KRMakeSize(3, 3));
  EXPECT_EQ(pool->freeCount(), 0u);
  // 0.4 rounds to a width of 0, and NaN has no size at all; both give null instead of a surface.
  EXPECT_EQ(pool->surfaceWithSize(KRMakeSize(0.4, 10)), nullptr);
  EXPECT_EQ(pool->surfaceWithSize(KRMakeSize(NAN, 10)), nullptr);
  // A surface from elsewhere is taken in and kept alive by the pool.
  KRSurfaceRef foreign = KRSurfaceCreate(5, 5, kKRPixelFormat_RGBAFloat, nullptr);
  pool->returnSurfaceToPool(foreign);
  KRSurfaceRelease(foreign);
  // Getting the same pointer back shows that the pool held its own reference after the release
  // above.
  EXPECT_EQ(pool->surfaceWithSize(KRMakeSize(5, 5)), foreign);
  pool->returnSurfaceToPool(foreign);
}

TEST(KRRGBAFromNSString, ReadsTheColourTextForms) {
  struct Case {
    const char* text;
    KRRGBA rgba;
  };
  // Numbers may be separated by spaces or commas, with or without brackets. One number is a grey
  // and three are a colour, both with alpha 1. In hex text 80 is 128, so alpha is 128 / 255, and
  // #fff has one digit per channel. Colour names ignore case. Values outside 0 to 1 are kept as
  // they are.
  const Case cases[] = {
      {"0.1 0.2 0.3 0.4", {0.1, 0.2, 0.3, 0.4}},       {"0.1, 0.2, 0.3, 0.4", {0.1, 0.2, 0.3, 0.4}},
      {"{1, 0.5, 0.25, 1}", {1, 0.5, 0.25, 1}},        {" (1 2 3) ", {1, 2, 3, 1}},
      {"rgba(0.5, 0.5, 0.5, 0.5)", {0.5, 0.5, 0.5, 0.5}}, {"[0.25]", {0.25, 0.25, 0.25, 1}},
      {"#ff0000", {1, 0, 0, 1}},                       {"#00FF0080", {0, 1, 0, 128 / 255.0}},
      {"#fff", {1, 1, 1, 1}},                          {"White", {1, 1, 1, 1}},
      {"clear", {0, 0, 0, 0}},                         {"-1.5 2e1 0 1", {-1.5, 20, 0, 1}},
  };
  for (const Case& c : cases) {
    auto got = KRRGBAParseString(c.text);
    // Fatal, since the lines below dereference the result.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(got->r, c.rgba.r) << c.text;
    EXPECT_DOUBLE_EQ(got->g, c.rgba.g) << c.text;
    EXPECT_DOUBLE_EQ(got->b, c.rgba.b) << c.text;
    EXPECT_DOUBLE_EQ(got->a, c.rgba.a) << c.text;
  }
  // Two or five numbers, a hex text of the wrong length, a missing closing bracket and unknown
  // words are refused as a whole; no partial colour comes back.
  for (const char* bad : {"", "0.1 0.2", "#12345", "#ggg", "(1 2 3", "1 2 3 4 5", "purple", "1 two 3"}) {
    EXPECT_FALSE(KRRGBAParseString(bad).has_value()) << bad;
    // This form can't report failure. It gives alpha 0, which a caller can't tell from the valid
    // text "clear"; KRRGBAParseString makes that difference.
    EXPECT_EQ(KRRGBAFromNSString(bad).a, 0.0);
  }
  KRRGBA c{0.25, 0.5, 0.75, 1};
  // Six decimals are written, so finer values would be rounded; 0.75 survives the way back
  // exactly.
  EXPECT_EQ(NSStringFromKRRGBA(c), "0.250000 0.500000 0.750000 1.000000");
  EXPECT_EQ(KRRGBAFromNSString(NSStringFromKRRGBA(c)).b, 0.75);
}

TEST(KRMapConversion, RoundTripKeepsEntriesAndOrder) {
  // The keys are deliberately out of alphabetical order, so a map that sorted them would fail the
  // key comparison below.
  foundation::Dictionary d{{"zeta", 1}, {"alpha", "text"}, {"list", foundation::Array{1.5, true}},
                           {"nested", foundation::Dictionary{{"k", foundation::Data{1, 2}}}}};
  KRMapRef map = KRMapCreateFromNSDictionary(d);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(KRMapGetCount(map), 4);
  EXPECT_STREQ(KRMapGetString(map, "alpha"), "text");
  double z = 0;
  EXPECT_TRUE(KRMapGetDouble(map, "zeta", &z));
  EXPECT_EQ(z, 1.0);
  EXPECT_EQ(NSDictionaryFromKRMap(map), d);
  EXPECT_EQ(NSDictionaryFromKRMap(map).keys(), d.keys());
  // A key added through the map's own functions goes after the converted ones.
  KRMapSetDouble(map, "extra", 2.5);
  EXPECT_EQ(NSDictionaryFromKRMap(map).keys().back(), "extra");
  KRMapDestroy(map);
  // A null map converts to an empty dictionary.
  EXPECT_TRUE(NSDictionaryFromKRMap(nullptr).empty());
  KRMapRef empty = KRMapCreateMutable();
  EXPECT_EQ(KRMapGetCount(empty), 0);
  EXPECT_FALSE(KRMapGetDouble(empty, "none", &z));
  KRMapDestroy(empty);
}

TEST(OVImage, FindsImagesByNameInRegisteredBundles) {
  namespace fs = std::filesystem;
  fs::path bundle = fs::temp_directory_path() / ("orvkit-bundle-" + std::to_string(getpid()));
  fs::create_directories(bundle / "Resources");
  KRPixelBufferRef pb = KRPixelBufferCreate(nullptr, 3, 2, kKRPixelFormat_RGBA8, nullptr);
  ASSERT_TRUE(KRPixelBufferWriteToPNGFileAtUTF8Path(pb, (bundle / "Resources" / "nodeicon_test.png").c_str(), 8,
                                                    nullptr));
  KRPixelBufferRelease(pb);
  // The search list and the kept images are shared by the whole process, so the test clears them
  // before it starts and again at its end.
  OVImage::resetImageSearch();
  // The name isn't found yet, and this miss must not be remembered, as the same name has to be
  // found once the bundle is added.
  EXPECT_EQ(OVImage::imageNamed("nodeicon_test"), nullptr);
  OVImage::addBundleForImageSearch(bundle.string());
  // The name is given without folder or extension; the search finds the .png file in the bundle's
  // Resources folder.
  auto image = OVImage::imageNamed("nodeicon_test");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(KRPixelBufferGetWidth(image->pixelBuffer()), 3);
  EXPECT_EQ(OVImage::imageNamed("nodeicon_test"), image);  // kept
  foundation::LogCapture log;
  // Both names contain a path and are refused, although the second leads to the existing file from
  // the bundle's root. An unknown plain name below simply gives null.
  EXPECT_EQ(OVImage::imageNamed("../Resources/nodeicon_test"), nullptr);
  EXPECT_EQ(OVImage::imageNamed("Resources/nodeicon_test.png"), nullptr);
  EXPECT_TRUE(log.contains("refused image name"));
  EXPECT_EQ(OVImage::imageNamed("missing"), nullptr);
  OVImage::resetImageSearch();
  fs::remove_all(bundle);
}

}  // namespace
