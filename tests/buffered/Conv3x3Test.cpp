// "Convolution (3x3)": its program text and shader on the real GL
// implementation, renders against a CPU reference on small float images,
// the weights' flat data, documents, copies, and the grid's edits
// (notifications, revision, the lock between an editing and a copying
// thread).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelDocument.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTree.h"
#include "nodes/buffered/FluxelBufNode_3x3Conv.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "tests/buffered/ConvolutionReference.h"
#include "tests/engine/render/RenderTestNodes.h"
#include "tests/kiron/KironTestSupport.h"

using convref::Image;
using foundation::Ref;
using C = FluxelBufNode_3x3Conv;

namespace {

// Without the environment variable the current directory is used. A file that can't be opened
// gives an empty string, so the caller's comparison fails instead of the helper. Binary mode keeps
// the line ends as they are, which matters for a comparison byte by byte.
std::string readTestData(const std::string& name) {
  const char* dir = std::getenv("CASCOR_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : ".") + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// out(x, y) = sum over rows r and columns c of w[3r + c] times the input at
// (x + (c - 1) o, y + (r - 1) o), clamped to the edge.
Image reference(const Image& in, const C::Values& w, int o) {
  // The sums are added up in place, so the new image has to start at zero.
  Image out(in.w, in.h);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          // Clamping repeats the border pixels. In a 7 pixel wide image with offset 2, column 0 at
          // x = 0 asks for -2 and reads 0, and column 2 at x = 6 asks for 8 and reads 6. The
          // kernel is not mirrored: w[0] belongs to the sample with the smallest x and y.
          const int sx = std::clamp(x + (c - 1) * o, 0, in.w - 1), sy = std::clamp(y + (r - 1) * o, 0, in.h - 1);
          for (int k = 0; k < 4; ++k) out.at(x, y)[k] += w[size_t(3 * r + c)] * in.at(sx, sy)[k];
        }
  return out;
}

// Collects the objects of the notifications with one name for as long as it lives. The observer
// captures `this`, so a Recorder must stay where it was built. The stored pointers are not owned
// and serve for counting and comparing.
struct Recorder {
  explicit Recorder(const char* name) {
    token = foundation::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this](const foundation::Notification& n) { objects.push_back(n.object.get()); });
  }
  ~Recorder() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }
  foundation::NotificationCenter::Token token;
  std::vector<foundation::Object*> objects;
};

// Writes the node without its weight keys.
class KeylessConv : public C {
 public:
  using C::C;
  // Calling the encoder of FluxelNode skips the one of the convolution class, so whatever that
  // class adds to the archive is left out while the ordinary node data is still written.
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override { FluxelNode::encodeWithCoder(coder); }
};

Ref<FluxelTree> roundTrip(FluxelTree& tree) {
  // The classes have to be registered before the document is read, because the reader looks them
  // up to create the nodes.
  CascorRegisterNodeClasses();
  const std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree);
  // An ASSERT can't be used in a function that returns a value, so a failure is recorded here and
  // null is returned. Callers must check the result before they use it.
  EXPECT_TRUE(bytes);
  return bytes ? FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, nullptr) : nullptr;
}

// Returns the first match, or null. The pointer is owned by the tree and is valid only while the
// tree keeps the node.
C* convIn(FluxelTree& tree) {
  for (auto& n : tree.allNodes())
    if (auto* c = dynamic_cast<C*>(n.get())) return c;
  return nullptr;
}

void setWeights(C& node, const C::Values& w) {
  // The weights go through the handler for edits in the grid, one cell at a time and in row order:
  // i = 5 is row 1, column 2. This is nine separate edits, unlike setMixerValues(), which takes
  // the whole kernel at once.
  for (int i = 0; i < 9; ++i) node.mixerValuesEditedAtRowColumnValue(nullptr, i / 3, i % 3, w[size_t(i)]);
}

float floatAt(const foundation::Data& d, size_t i) {
  // The bytes are put together with the lowest first, so the result does not depend on the byte
  // order of the machine. memcpy then reinterprets the bits without breaking the aliasing rules.
  uint32_t bits = uint32_t(d[4 * i]) | uint32_t(d[4 * i + 1]) << 8 | uint32_t(d[4 * i + 2]) << 16 |
                  uint32_t(d[4 * i + 3]) << 24;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

const C::Values kOnes{1, 1, 1, 1, 1, 1, 1, 1, 1};
// The weights sum to 0, which makes this the kernel for which dividing by the sum is impossible.
// The ones above sum to 9.
const C::Values kLaplacian{0, -1, 0, -1, 4, -1, 0, -1, 0};

TEST(Conv3x3Node, ClassPortsAndParameters) {
  CascorRegisterNodeClasses();
  const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassNamed("Convolution (3x3)");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->nodeClassCategory(), "Image");
  EXPECT_EQ(k->nodeClassIconName(), "nodeicon_convolution");
  EXPECT_EQ(k->nodeClassDescription(), "Generic 3x3 convolution, can be used for blur/sharpen/emboss effects.");
  EXPECT_TRUE(k->requiresBufferedRendering());
  Ref<FluxelNode> n = k->makeNode("c", nullptr);
  auto* node = dynamic_cast<C*>(n.get());
  ASSERT_TRUE(node);
  EXPECT_EQ(node->nodeType(), kFluxelNodeType_Operator);
  ASSERT_EQ(node->inputs().size(), 1u);
  EXPECT_EQ(node->inputs()[0]->name(), "input");
  EXPECT_EQ(node->outputs()[0]->name(), "color");
  ASSERT_EQ(node->parameters().size(), 3u);
  EXPECT_EQ(node->parameters()[0]->name(), "Normalize convolution weights");
  EXPECT_TRUE(node->parameters()[0]->boolValue());
  EXPECT_EQ(node->parameters()[1]->name(), "Sample offset");
  EXPECT_EQ(node->parameters()[1]->floatValue(), 1.0f);
  EXPECT_EQ(node->parameters()[2]->paramType(), kFluxelParameterType_Custom);
  EXPECT_EQ(node->mixerValues(), C::kIdentity);
  ASSERT_TRUE(node->mixerView());
  EXPECT_FALSE(node->mixerView()->showsRowLabels());
  EXPECT_EQ(node->mixerView()->mixerFieldValues(), C::kIdentity);
  // A node that has not been rendered has no shader yet.
  EXPECT_EQ(node->convShader(), nullptr);
}

TEST(Conv3x3Node, ProgramTextIsTheGoldenText) {
  const std::string& text = C::_conv3x3FragProgString();
  EXPECT_EQ(text.size(), 1292u);
  EXPECT_EQ(text, readTestData("conv3x3-program.txt"));
  // The addresses are compared, not the texts: both calls must return the same string object.
  EXPECT_EQ(&text, &C::_conv3x3FragProgString());
}

TEST(Conv3x3Node, NormalisationLeavesKernelsThatSumToZeroAlone) {
  // The sums of the rows are 9, 0, 0, 4 and infinity. A sum of 4 turns each 2 into 0.5. An
  // infinite sum has to leave the kernel alone, since dividing by it would give NaN for the
  // infinite weight and 0 for the 1. Such a NaN would also fail the comparison, as it equals
  // nothing.
  struct Row {
    C::Values in, want;
  } rows[] = {
      {kOnes, {1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f}},
      {kLaplacian, kLaplacian},
      {{}, {}},
      {{0, 0, 0, 0, 2, 0, 0, 0, 2}, {0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}},
      {{INFINITY, 0, 0, 0, 1, 0, 0, 0, 0}, {INFINITY, 0, 0, 0, 1, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    C::Values w = row.in;
    C::_normalizeWeights(w.data());
    EXPECT_EQ(w, row.want);
  }
}

TEST(Conv3x3Node, FlatDataHoldsTheUsedWeightsAndTheOffsetTwice) {
  auto node = C::create("c", nullptr);
  setWeights(*node, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  node->parameters()[1]->setFloatValue(2.5f);
  foundation::Data d = node->flatDataForBufferedRenderingStruct();
  // 44 bytes are eleven floats of four bytes: nine weights, then the offset twice.
  ASSERT_EQ(d.size(), 44u);
  // The weights 1 to 9 sum to 45, so the first becomes 1/45 and the last 0.2. The division may
  // round, hence the looser comparison. Further down the weights pass through unchanged and are
  // compared exactly.
  for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(floatAt(d, i), float((i + 1) / 45.0));
  EXPECT_EQ(floatAt(d, 9), 2.5f);
  EXPECT_EQ(floatAt(d, 10), 2.5f);
  node->parameters()[0]->setBoolValue(false);
  d = node->flatDataForBufferedRenderingStruct();
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(floatAt(d, i), float(i + 1));
  // Normalisation is switched back on for a kernel that sums to 0, so the data must hold the
  // weights as they were set.
  setWeights(*node, kLaplacian);
  node->parameters()[0]->setBoolValue(true);
  d = node->flatDataForBufferedRenderingStruct();
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(floatAt(d, i), kLaplacian[i]);
}

TEST(Conv3x3Node, DocumentsAndCopiesCarryTheWeights) {
  Ref<FluxelTree> tree = FluxelTree::create();
  auto node = C::create("conv", nullptr);
  // The nine values differ from each other, so two swapped cells would show. Each one also has an
  // exact binary form, which lets the test compare for equality after the trip through a document.
  const C::Values w{0.5f, -1, 2, 3.25f, 4, -5, 6, 7, -0.125f};
  setWeights(*node, w);
  tree->addNode(node.get());
  Ref<FluxelTree> read = roundTrip(*tree);
  ASSERT_TRUE(read);
  C* got = convIn(*read);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mixerValues(), w);
  ASSERT_TRUE(got->mixerView());
  EXPECT_EQ(got->mixerView()->mixerFieldValues(), w);
  EXPECT_EQ(got->parameters().size(), 3u);

  Ref<FluxelNode> copyNode = node->copy();
  auto* copy = static_cast<C*>(copyNode.get());
  EXPECT_EQ(copy->mixerValues(), w);
  ASSERT_TRUE(copy->mixerView());
  EXPECT_NE(copy->mixerView(), node->mixerView());
  EXPECT_EQ(copy->mixerView()->mixerFieldValues(), w);
  // The edit is made in the copy's grid and must reach the copy's weights and no others. A grid
  // still tied to the original node would change its centre weight of 4.
  copy->mixerView()->editCell(1, 1, 9.0f, false);
  EXPECT_EQ(copy->mixerValues()[4], 9.0f);
  EXPECT_EQ(node->mixerValues()[4], 4.0f);

  // A document without the keys: every weight 0.
  Ref<FluxelTree> keyless = FluxelTree::create();
  auto writer = FluxelNode::makeWithDesignatedInit<KeylessConv>(
      "keyless", kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
  Ref<C> model = C::create("model", nullptr);
  // The writer is built without create(), so it has no parameters until it receives copies of a
  // model's. The document then differs from an ordinary one in the missing weights.
  for (auto& p : model->parameters()) writer->appendParameter(p->copy());
  keyless->addNode(writer.get());
  read = roundTrip(*keyless);
  ASSERT_TRUE(read);
  got = convIn(*read);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mixerValues(), C::Values{});
  EXPECT_EQ(got->className(), "FluxelBufNode_3x3Conv");
}

TEST(Conv3x3Node, GridEditsNotifyAndResetsDoNot) {
  Ref<FluxelTree> tree = FluxelTree::create(false);
  auto node = C::create("conv", nullptr);
  tree->addNode(node.get());
  FluxelChannelMixerModel* view = node->mixerView();
  // The recorders are made after the node has joined the tree, so the counts below begin at zero
  // with the first edit.
  Recorder changed(FluxelParameterValueChangedNotification), started(FluxelCustomParamUIStartActionNotification);
  const uint64_t revision = tree->revisionID();
  view->editCell(0, 2, 0.5f, false);
  EXPECT_EQ(tree->revisionID(), revision + 1);
  EXPECT_EQ(node->mixerValues()[2], 0.5f);
  ASSERT_EQ(changed.objects.size(), 1u);
  EXPECT_EQ(changed.objects[0], node->parameters()[C::kMixerView].get());
  // Each of the two indexes must be checked by itself. Row 0, column 3 gives 3 * 0 + 3 = 3 and row
  // 1, column -1 gives 2, both valid positions in the flat array, so a check of the combined index
  // would overwrite another cell.
  for (auto [row, column] : {std::pair{3, 0}, {0, 3}, {-1, 1}, {1, -1}})
    node->mixerValuesEditedAtRowColumnValue(view, row, column, 7.0f);  // not cells: ignored
  EXPECT_EQ(changed.objects.size(), 1u);
  EXPECT_EQ(tree->revisionID(), revision + 1);

  // The button's reset counts as one user action: one start notification, one change and one
  // revision, although it may replace several weights.
  view->resetToIdentityPressed();
  EXPECT_EQ(node->mixerValues(), C::kIdentity);
  EXPECT_EQ(view->mixerFieldValues(), C::kIdentity);
  EXPECT_EQ(started.objects.size(), 1u);
  EXPECT_EQ(changed.objects.size(), 2u);
  EXPECT_EQ(tree->revisionID(), revision + 2);

  setWeights(*node, kOnes);
  // The counts are taken again because setWeights() above has just made edits. From here on they
  // must stand still: resetToDefaults() restores the weights and the grid silently.
  const size_t before = changed.objects.size();
  const uint64_t rev = tree->revisionID();
  node->resetToDefaults();
  EXPECT_EQ(node->mixerValues(), C::kIdentity);
  EXPECT_EQ(view->mixerFieldValues(), C::kIdentity);
  EXPECT_EQ(changed.objects.size(), before);
  EXPECT_EQ(tree->revisionID(), rev);
}

TEST(Conv3x3Node, CopiesTakenWhileAnotherThreadEditsAreWholeKernels) {
  auto node = C::create("conv", nullptr);
  // The identity that a new node starts with is not uniform and would fail the check below, so a
  // uniform kernel is set before the thread starts.
  node->setMixerValues(C::Values{1, 1, 1, 1, 1, 1, 1, 1, 1});
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int k = 1; !stop; ++k) {
      C::Values w;
      // Each kernel holds a single value repeated nine times, between 1 and 1000. A copy taken
      // halfway through a change would mix two values, which whole() detects by comparing with the
      // first weight.
      w.fill(float(k % 1000 + 1));
      node->setMixerValues(w);
    }
  });
  auto whole = [](const C::Values& w) {
    for (float v : w)
      if (v != w[0] || v < 1) return false;
    return true;
  };
  for (int i = 0; i < 3000; ++i) {
    // The three ways of reading the weights are tried in turn against the running editor: the
    // getter, a copy of the node and the flat data for the shader. For the last one the size alone
    // is checked.
    ASSERT_TRUE(whole(node->mixerValues()));
    Ref<FluxelNode> c = node->copy();
    ASSERT_TRUE(whole(static_cast<C*>(c.get())->mixerValues()));
    ASSERT_EQ(node->flatDataForBufferedRenderingStruct().size(), 44u);
  }
  // The flag ends the editor's loop, and the join has to follow before `stop` and `node` go out of
  // scope, since the thread uses both by reference.
  stop = true;
  editor.join();
}

// ----- renders on the GL implementation

class Conv3x3RenderTest : public kirontest::GPUTest {
 protected:
  void SetUp() override {
    GPUTest::SetUp();
    CascorRegisterNodeClasses();
    context = foundation::make<orvkit::OVXRenderContext>();
    engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
    image = convref::ramp(7, 5);
    texture = kirontest::makeFloatTexture(image.w, image.h, image.px);
    context->setKRTextureForIndex(texture, 0);
    surface = KRSurfaceCreate(image.w, image.h, kKRPixelFormat_RGBAFloat, nullptr);
  }
  void TearDown() override {
    // The engine, the tree and the context are let go before the surface and the texture they
    // worked with. The base tear-down comes last, so that the GL objects are released while its
    // environment still exists.
    engine.reset();
    tree.reset();
    context.reset();
    KRSurfaceRelease(surface);
    KRTextureRelease(texture);
    GPUTest::TearDown();
  }
  C* build(Ref<C> node, Ref<FluxelNode> feeder = nullptr) {
    tree = FluxelTree::create();
    // Without a feeder, the first node of the new tree is the source, so the convolution reads the
    // tree's own image input. With one, that input stays unconnected.
    FluxelNode* source = feeder ? feeder.get() : tree->allNodes().front().get();
    link(source, node.get());
    std::vector<FluxelNode*> nodes{node.get()};
    if (feeder) nodes.push_back(feeder.get());
    rendertest::finish(tree.get(), nodes, node.get());
    // The function returns a raw pointer, and this reference keeps the node alive for the test.
    held = node;
    return node.get();
  }
  bool render() {
    return engine->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
        tree.get(), surface, KRMakeRect(0, 0, image.w, image.h), context.get(), nullptr);
  }
  void expectImage(const Image& want, const std::string& what) {
    const kirontest::Pixels got = kirontest::readSurface(surface);
    ASSERT_EQ(got.size(), want.px.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want.px[i], 1e-4 * std::max(1.0, std::fabs(double(want.px[i]))))
          << what << " at pixel (" << (i / 4) % size_t(image.w) << ", " << i / 4 / size_t(image.w) << ") channel "
          << i % 4;
  }

  Image image;
  KRTextureRef texture = nullptr;
  KRSurfaceRef surface = nullptr;
  Ref<orvkit::OVXRenderContext> context;
  Ref<FluxelKRMultipassRender> engine;
  Ref<FluxelTree> tree;
  Ref<FluxelNode> held;
};

TEST_F(Conv3x3RenderTest, RendersMatchTheReference) {
  // `w` is what the node is given and `used` the kernel expected after normalisation. The emboss
  // weights already sum to 1 and so stay the same. With offset 0 the nine samples fall on one
  // pixel, and the result is 45 times the input.
  struct Row {
    const char* what;
    C::Values w;
    bool normalize;
    int offset;
    C::Values used;
  } rows[] = {
      {"identity", C::kIdentity, true, 1, C::kIdentity},
      {"mean", kOnes, true, 1, {1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f}},
      {"nine times", kOnes, false, 1, kOnes},
      {"Laplacian normalised", kLaplacian, true, 1, kLaplacian},
      {"offset 0", {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"offset 2", {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"emboss offset 2", {-2, -1, 0, -1, 1, 1, 0, 1, 2}, true, 2, {-2, -1, 0, -1, 1, 1, 0, 1, 2}},
  };
  for (const Row& row : rows) {
    C* node = build(C::create("conv", nullptr));
    // The weights are set after build() but before render(), which is when the engine takes its
    // copy of the node.
    setWeights(*node, row.w);
    node->parameters()[0]->setBoolValue(row.normalize);
    node->parameters()[1]->setFloatValue(float(row.offset));
    ASSERT_TRUE(render()) << row.what;
    expectImage(reference(image, row.used, row.offset), row.what);
  }
}

TEST_F(Conv3x3RenderTest, AConstantInputRendersTheColourTimesTheWeightsSum) {
  const FluxelNodeClass* colour = FluxelNodeRegistry::nodeClassNamed("Color");
  ASSERT_TRUE(colour);
  for (bool normalize : {false, true}) {
    Ref<FluxelNode> feeder = colour->makeNode("colour", nullptr);
    feeder->parameters()[0]->setFloatValue(0.25f);
    feeder->parameters()[1]->setFloatValue(0.5f);
    feeder->parameters()[2]->setFloatValue(-0.75f);
    C* node = build(C::create("conv", nullptr), feeder);
    setWeights(*node, kOnes);
    node->parameters()[0]->setBoolValue(normalize);
    ASSERT_TRUE(render());
    // Nine weights of 1 over a constant input multiply it by 9 unless they are normalised. Red
    // becomes 2.25 and blue -6.75, and alpha is scaled like the colours, to 9, without being
    // clamped.
    const double k = normalize ? 1 : 9;
    const kirontest::Pixels got = kirontest::readSurface(surface);
    for (size_t i = 0; i < got.size(); i += 4) {
      ASSERT_NEAR(got[i], 0.25 * k, 1e-5);
      ASSERT_NEAR(got[i + 1], 0.5 * k, 1e-5);
      ASSERT_NEAR(got[i + 2], -0.75 * k, 1e-5);
      ASSERT_NEAR(got[i + 3], 1.0 * k, 1e-5);
    }
  }
}

TEST_F(Conv3x3RenderTest, ProgramTextCompiles) {
  const std::string& text = C::_conv3x3FragProgString();
  KRError err{};
  KRShaderRef shader = KRShaderCreateWithString(text.data(), text.size(), 1, 2, &err);
  EXPECT_TRUE(shader) << (err.description ? err.description : "");
  // The error is cleared after the message above has read its description.
  KRErrorClear(&err);
  KRShaderRelease(shader);
}

TEST_F(Conv3x3RenderTest, ADocumentWithoutWeightsRendersTransparentBlack) {
  auto writer = FluxelNode::makeWithDesignatedInit<KeylessConv>(
      "keyless", kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
  Ref<C> model = C::create("model", nullptr);
  for (auto& p : model->parameters()) writer->appendParameter(p->copy());
  build(writer);
  // The tree just built is replaced by the one read back, so render() draws the node from the
  // document and not the writer.
  tree = roundTrip(*tree);
  ASSERT_TRUE(tree);
  C* got = convIn(*tree);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mixerValues(), C::Values{});
  ASSERT_TRUE(render());
  // A new Image is zero in each channel, alpha included. The missing weights sum to 0, so
  // normalisation leaves them alone and the output is empty instead of NaN.
  expectImage(Image(image.w, image.h), "no weights");
}

TEST_F(Conv3x3RenderTest, TheShaderIsMadeOnceAndKeptByTheRenderedCopy) {
  C* node = build(C::create("conv", nullptr));
  ASSERT_TRUE(render());
  ASSERT_TRUE(render());
  // The second render uses what the first one left in the engine, and the image must still equal
  // the source.
  expectImage(image, "identity twice");
  EXPECT_EQ(node->convShader(), nullptr);  // the render plan renders copies
}

}  // namespace
