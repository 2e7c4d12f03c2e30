// The convolver nodes without the GPU: weight hooks against the stated
// single-precision steps, the callback adapters, the no-op test and typing,
// and documents (round trips, retired 2D Min / 2D Max nodes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FluxelDocument.h"
#include "engine/FluxelTree.h"
#include "nodes/buffered/FluxelBufNode_1DBlur.h"
#include "nodes/buffered/FluxelBufNode_2DMinMax.h"
#include "nodes/buffered/FluxelBufNode_GaussianBlur.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/engine/render/RenderTestNodes.h"

using foundation::Ref;

namespace {

// ----- weights

// The Gaussian's weights as its stated steps compute them.
std::vector<double> gaussianWeights(int64_t taps, double amount, double boxiness, bool fractional) {
  // With one tap n could be 0, which would make sigma 0 and the formula divide by zero.
  if (taps == 1) return {1.0};
  double n = double(taps) - 1;
  // This reduces to amount - 1, the width of the real length instead of the tap count. For 11 taps
  // at 10.5 it is 10 - 0.5 = 9.5, where the non-fractional case keeps 10.
  if (fractional) n = (double(taps) - 1) - (double(taps) - amount);
  // The centre is rounded up to a whole tap. Four taps at 4 give n = 3 and c = 2, so the distances
  // are 2, 1, 0, 1 and the peak sits right of the middle.
  const double c = std::ceil(n / 2);
  // Sigma, the distance and the final weight are rounded to float while the steps between stay in
  // double. The comparison allows only 1e-12, so dropping one of these roundings would break it.
  const float sigma = float(n / 6);
  std::vector<double> w;
  for (int64_t i = 0; i < taps; ++i) {
    // Boxiness sets a lower limit on the distance, which flattens the centre. For 7 taps at
    // boxiness 1, c is 3 and no tap is further away than 3, so every distance becomes 3 and all
    // weights are equal.
    const float d = float(std::max(boxiness * c, std::fabs(double(i) - c)));
    w.push_back(double(float(std::exp(-double(d) * d / (2.0 * sigma * double(sigma))) / (sigma * 2.5066282746310002))));
  }
  return w;
}

// One case for the weight hook. An empty literal means that the expected values come from
// gaussianWeights, and an aspect of 0 means the pass is not vertical.
struct WeightRow {
  const char* what;
  bool oneD;
  int64_t taps;
  double amount;    // _convAmount
  double boxiness;
  double aspect;    // > 0: the vertical pass with this aspect
  bool fractional;
  std::vector<double> literal;  // expected values when given
};

// In the fractional 1D rows with three or more taps the inner taps weigh 1 and the two ends share
// the rest: (amount - (taps - 2)) / 2. Five taps at 3.5 give (3.5 - 3) / 2 = 0.25 and three taps
// at 3.5 give (3.5 - 1) / 2 = 1.25, so the weights add up to the amount.
const WeightRow kWeightRows[] = {
    {"Gaussian, one tap", false, 1, 1, 0, 0, true, {1.0}},
    {"Gaussian box", false, 7, 7, 1, 0, true, {}},
    {"Gaussian, four taps", false, 4, 4, 0, 0, true, {}},
    {"Gaussian, fractional", false, 11, 10.5, 0, 0, true, {}},
    {"Gaussian, not fractional", false, 11, 10.5, 0, 0, false, {}},
    {"Gaussian, vertical pass at aspect 2", false, 9, 4.5, 0.25, 2, true, {}},
    {"1D, three taps at 3.5", true, 3, 3.5, 0, 0, true, {1.25, 1, 1.25}},
    {"1D, five taps at 3.5", true, 5, 3.5, 0, 0, true, {0.25, 1, 1, 1, 0.25}},
    {"1D, five taps at 4", true, 5, 4, 0, 0, true, {0.5, 1, 1, 1, 0.5}},
    {"1D, without fractional weights", true, 5, 3.5, 0, 0, false, {1, 1, 1, 1, 1}},
    {"1D, one tap", true, 1, 1, 0, 0, true, {1}},
};

// Sets the fields that the hook reads directly on the node and calls the hook itself, so no render
// or parameter evaluation is involved.
TEST(ConvolverNodeWeights, FollowTheStatedSteps) {
  for (const WeightRow& row : kWeightRows) {
    Ref<FluxelConvBufNode> node;
    if (row.oneD) {
      node = FluxelBufNode_1DBlur::create("1D", nullptr);
    } else {
      auto g = FluxelBufNode_GaussianBlur::create("G", nullptr);
      g->_boxiness = row.boxiness;
      node = g;
    }
    node->_convAmount = row.amount;
    // Rows without an aspect get the neutral value 1, and the pass flag is set only for rows that
    // have one.
    node->_vAspect = row.aspect > 0 ? row.aspect : 1;
    node->_isVertConvPass = row.aspect > 0;
    node->_enableFractionalBlur = row.fractional;
    // No expected weight is negative, so a tap that the hook leaves unwritten shows up as -1.
    std::vector<double> got(size_t(row.taps), -1.0);
    node->generateConvolutionWeights(got.data(), row.taps);
    std::vector<double> want = row.literal;
    // The vertical pass scales the amount by the aspect. In the row with aspect 2, 4.5 * 2 = 9
    // matches its 9 taps; using 4.5 unscaled would give a much narrower curve.
    if (want.empty())
      want = gaussianWeights(row.taps, row.aspect > 0 ? row.amount * row.aspect : row.amount, row.boxiness,
                             row.fractional);
    ASSERT_EQ(got.size(), want.size()) << row.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << row.what << " tap " << i;
    // A box must be exactly flat, so this compares without a tolerance.
    if (!row.oneD && row.boxiness == 1)
      for (double w : got) EXPECT_EQ(w, got[0]) << row.what << ": a box has equal weights";
  }
}

TEST(ConvolverNodeWeights, TheBoxTapCountIsTheSmallestOddCountHoldingTheLength) {
  const std::pair<double, int32_t> rows[] = {{1, 1}, {1.5, 3}, {3, 3}, {3.5, 5}, {4, 5}, {5, 5}, {17, 17}, {401, 401}};
  for (auto [amount, taps] : rows) EXPECT_EQ(FluxelBufNode_1DBlur::boxTapCount(amount), taps) << amount;
}

// ----- adapters

template <class F>
F entry(const KRConvolverCallbacks& cb, size_t offset) {
  // Reads a function pointer out of the callback struct by byte offset: weights at 4, combiner at
  // 12 and finisher at 20. These are not multiples of 8, so a 64-bit pointer there may be
  // unaligned, and memcpy reads it without needing alignment. The offsets and the type F must
  // match the struct's layout.
  F f = nullptr;
  std::memcpy(&f, reinterpret_cast<const char*>(&cb) + offset, sizeof f);
  return f;
}

// Tries a short and an overlong text against three buffer sizes, including size 1, where only the
// terminator fits.
TEST(ConvolverNodeAdapters, TextIsBoundedAndAlwaysTerminated) {
  const std::string longText(100, 'x');
  for (size_t size : {size_t(1), size_t(8), size_t(64)})
    for (const std::string& text : {std::string("MAX"), longText}) {
      // Four extra bytes follow the stated size, so a write past the end changes the '#' checked
      // below.
      std::vector<char> buffer(size + 4, '#');
      FluxelConvBufNode::copyTextIntoBuffer(text, buffer.data(), size);
      // strnlen returns size itself when it finds no terminator, which the next check rejects.
      const size_t length = strnlen(buffer.data(), size);
      EXPECT_LT(length, size) << "terminated within " << size;
      // One byte is kept for the terminator: at size 8 the 100-character text is cut to 7
      // characters.
      EXPECT_EQ(std::string(buffer.data(), length), text.substr(0, size - 1));
      EXPECT_EQ(buffer[size], '#') << "nothing written past the buffer";
    }
  // Having no text differs from having an empty one: the buffer is not written at all, not even a
  // terminator.
  std::vector<char> untouched(8, '#');
  FluxelConvBufNode::copyTextIntoBuffer(std::nullopt, untouched.data(), untouched.size());
  EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "########");
}

// Calls the hooks through the callback table, with the node passed as the last argument.
TEST(ConvolverNodeAdapters, TheGaussianWritesNoCombinerAndTheFinisherFollowsTheInput) {
  auto node = FluxelBufNode_GaussianBlur::create("G", nullptr);
  const KRConvolverCallbacks& cb = FluxelBufNode_GaussianBlur::convolverCallbacks();
  EXPECT_EQ(cb.version, 0);
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  entry<KRConvolverCombinerFunc>(cb, 12)(nullptr, buffer, sizeof buffer, node.get());
  EXPECT_EQ(buffer[0], '#');  // no text: untouched
  // Cleared first so that the '#' fill cannot become part of the string compared below.
  std::memset(buffer, 0, sizeof buffer);
  entry<KRConvolverFinisherFunc>(cb, 20)(nullptr, buffer, sizeof buffer, "acc", nullptr, node.get());
  // The node has no input connected, so the accumulator is written without a component suffix.
  EXPECT_STREQ(buffer, "MOV result.color, acc;");
}

// The adapter divides the node's raw weights by their sum. At 3.5 with five taps these are 0.25,
// 1, 1, 1, 0.25, which add up to 3.5.
TEST(ConvolverNodeAdapters, The1DWeightsSumToOneUnlessTheSumIsZero) {
  auto node = FluxelBufNode_1DBlur::create("1D", nullptr);
  node->_convAmount = 3.5;
  node->_enableFractionalBlur = true;
  auto weights = entry<KRConvolverWeightsFunc>(FluxelBufNode_1DBlur::convolverCallbacks(), 4);
  std::vector<double> w(5);
  weights(nullptr, w.data(), 5, node.get());
  const double want[] = {0.25 / 3.5, 1 / 3.5, 1 / 3.5, 1 / 3.5, 0.25 / 3.5};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[size_t(i)], want[i], 1e-15);
  // Two taps at length 0 weigh 0 each: left as they are.
  node->_convAmount = 0;
  // Prefilled with 7 to prove that the zeros are really written. Dividing by the zero sum would
  // give NaN, which fails the comparisons.
  std::vector<double> zero(2, 7.0);
  weights(nullptr, zero.data(), 2, node.get());
  EXPECT_EQ(zero[0], 0.0);
  EXPECT_EQ(zero[1], 0.0);
  weights(nullptr, nullptr, 0, node.get());  // no taps: nothing asked
}

// Unlike the 1D blur's, these weights are not scaled to a sum of 1: each of the four stays 1.
TEST(ConvolverNodeAdapters, MinMaxWeightsAreOneAndTheCombinerFollowsTheSignOfSize) {
  auto node = FluxelBufNode_2DMinMax::create("M", nullptr);
  const KRConvolverCallbacks& cb = FluxelBufNode_2DMinMax::convolverCallbacks();
  std::vector<double> w(4, 0);
  entry<KRConvolverWeightsFunc>(cb, 4)(nullptr, w.data(), 4, node.get());
  for (double v : w) EXPECT_EQ(v, 1.0);
  // Zero counts as MAX. The -0.5 row shows that the sign is taken from the real value, as
  // truncating it to an integer first would give 0 and so MAX.
  const std::pair<float, const char*> rows[] = {{5, "MAX"}, {0, "MAX"}, {-0.5f, "MIN"}, {-50, "MIN"}};
  for (auto [size, want] : rows) {
    // Parameter 1 is "Size"; the combiner is asked again after each change, so its text has to
    // follow the current value.
    node->parameters()[1]->setFloatValue(size);
    char buffer[8] = {};
    entry<KRConvolverCombinerFunc>(cb, 12)(nullptr, buffer, sizeof buffer, node.get());
    EXPECT_STREQ(buffer, want) << size;
    // Room for one character and the terminator, so the three-letter name must be cut.
    char tiny[2] = {'#', '#'};
    entry<KRConvolverCombinerFunc>(cb, 12)(nullptr, tiny, 2, node.get());
    EXPECT_EQ(tiny[1], '\0');
  }
}

// ----- no-op test and typing

struct NoopRow {
  // One case for the no-op test, run against all three node classes.
  const char* what;
  int feed;     // 0 unconnected, 1 colour, 2 scalar
  int length;   // 0 the stored value, 1 a node without a float value, 2 a float node
  float value;  // the stored value, or the float node's
  bool noop;
  FluxelPortDataType type;
};

// A zero length makes a no-op only when it is known to be zero. The stored 0 and the float node at
// 0 qualify, but a node that has no float value does not, although the length then evaluates to 0.
// An unconnected input is a no-op whatever the length is.
const NoopRow kNoopRows[] = {
    {"input unconnected", 0, 0, 5, true, kFluxelPortDataType_Color},
    {"length 0", 1, 0, 0, true, kFluxelPortDataType_Color},
    {"length 3", 1, 0, 3, false, kFluxelPortDataType_Color},
    {"length wired to a node without a float (evaluated 0)", 1, 1, 0, false, kFluxelPortDataType_Color},
    {"length wired to a float node at 0", 1, 2, 0, true, kFluxelPortDataType_Color},
    {"length wired to a float node at 2", 1, 2, 2, false, kFluxelPortDataType_Color},
    {"scalar input", 2, 0, 3, false, kFluxelPortDataType_Scalar},
};

// Builds a fresh tree for each pair of row and node class, wires the input and length as the row
// says, then checks the no-op answer together with the type the node reports.
TEST(ConvolverNodeNoop, DecidesFromTheInputAndTheLength) {
  for (const NoopRow& row : kNoopRows)
    for (int kind = 0; kind < 3; ++kind) {
      Ref<FluxelTree> tree = FluxelTree::create(false);
      Ref<FluxelConvBufNode> node;
      if (kind == 0) node = FluxelBufNode_GaussianBlur::create("G", tree.get());
      if (kind == 1) node = FluxelBufNode_1DBlur::create("1D", tree.get());
      if (kind == 2) node = FluxelBufNode_2DMinMax::create("M", tree.get());
      tree->addNode(node.get());
      Ref<FluxelNode> feeder;
      if (row.feed) {
        feeder = rendertest::PixelOpNode::make("MOV", 0);
        // The output's type is changed before the connection is made, so the node sees a scalar
        // source from the start.
        if (row.feed == 2) feeder->outputs()[0]->setType(kFluxelPortDataType_Scalar);
        tree->addNode(feeder.get());
        ASSERT_TRUE(node->connectInputAtIndexToNodeOutputIndex(0, feeder.get(), 0));
      }
      // Stays null when the row uses a stored value, and the length is then set on the parameter
      // itself.
      Ref<FluxelNode> driver;
      if (row.length == 1) driver = rendertest::PixelOpNode::make("MOV", 0);
      if (row.length == 2) driver = rendertest::NumberNode::make(row.value);
      if (driver) {
        tree->addNode(driver.get());
        // Index 1 is the length in all three classes: "Blur amount" in the two blurs and "Size" in
        // the min/max node.
        ASSERT_TRUE(node->connectParameterAtIndexToNodeOutputIndex(1, driver.get(), 0));
      } else {
        node->parameters()[1]->setFloatValue(row.value);
      }
      // Starts as null so that the check below can tell whether it was set: a no-op hands back
      // input 0, and any other node leaves null.
      FluxelInput* passthru = nullptr;
      EXPECT_EQ(node->isNoopWithPassthruInputPtr(&passthru), row.noop) << row.what << " (" << kind << ")";
      EXPECT_EQ(node->isNoOp(), row.noop) << row.what;
      EXPECT_EQ(passthru, row.noop ? node->inputs()[0].get() : nullptr) << row.what;
      EXPECT_EQ(node->connectionType(), row.type) << row.what;
      // The out pointer is optional, and leaving it out must not change the answer.
      EXPECT_EQ(node->isNoopWithPassthruInputPtr(nullptr), row.noop) << row.what << ": no place given";
      tree->deleteNode(node.get());
    }
}

// A feeder whose output variable is given (a pass result's, ".r" for a scalar pass).
class VariableNode : public rendertest::PixelOpNode {
 public:
  explicit VariableNode(FluxelNodeInit init) : rendertest::PixelOpNode(std::move(init)) {}
  // Gives the same text for every output index and leaves the reuse flag as the caller set it.
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t, bool*) override {
    return variable;
  }
  std::string variable;
};

// Checks how the finisher picks between acc and acc.r. The Gaussian is asked directly and the
// min/max node through its callback, so both routes have to agree.
TEST(ConvolverNodeNoop, TheFinisherSpreadsAScalarInput) {
  Ref<FluxelTree> tree = FluxelTree::create(false);
  auto node = FluxelBufNode_GaussianBlur::create("G", tree.get());
  auto minmax = FluxelBufNode_2DMinMax::create("M", tree.get());
  EXPECT_EQ(*node->finishingInstructionForSourceVar("acc"), "MOV result.color, acc;");
  auto feeder = FluxelNode::makeWithDesignatedInit<VariableNode>(
      "feeder", kFluxelNodeType_Operator, {}, {foundation::make<FluxelOutput>(kFluxelPortDataType_Scalar, "out")});
  tree->addNode(node.get());
  tree->addNode(minmax.get());
  tree->addNode(feeder.get());
  node->connectInputAtIndexToNodeOutputIndex(0, feeder.get(), 0);
  minmax->connectInputAtIndexToNodeOutputIndex(0, feeder.get(), 0);
  // The feeder's port is scalar in both rows, so the variable's text makes the difference: the
  // ".r" ending carries over to the accumulator, and plain "tex1" adds no suffix.
  const std::pair<const char*, const char*> rows[] = {{"tex1.r", "MOV result.color, acc.r;"},
                                                      {"tex1", "MOV result.color, acc;"}};
  for (auto [variable, want] : rows) {
    // Changed while connected, so the finisher must ask the feeder again on each call and not keep
    // an earlier name.
    feeder->variable = variable;
    EXPECT_EQ(*node->finishingInstructionForSourceVar("acc"), want);
    char buffer[64] = {};
    entry<KRConvolverFinisherFunc>(FluxelBufNode_2DMinMax::convolverCallbacks(), 20)(nullptr, buffer, sizeof buffer,
                                                                                     "acc", nullptr, minmax.get());
    EXPECT_STREQ(buffer, want);
  }
}

// ----- classes and documents

TEST(ConvolverNodeClasses, DescribeThemselves) {
  // What each class is expected to say about itself. The order of params matters, because other
  // tests and saved wiring address parameters by index.
  struct Row {
    Ref<FluxelNode> node;
    const char* name;
    const char* icon;
    const char* output;
    std::vector<std::string> params;
  };
  const Row rows[] = {
      {FluxelBufNode_GaussianBlur::create("g", nullptr), "Gaussian Blur", "nodeicon_gaussian", "blurred image",
       {"Fast approximation", "Blur amount", "Boxiness", "Angle", "Vertical aspect"}},
      {FluxelBufNode_1DBlur::create("b", nullptr), "1D Blur", "nodeicon_1dblur", "blurred image",
       {"Fast approximation", "Blur amount", "Angle"}},
      {FluxelBufNode_2DMinMax::create("m", nullptr), "2D MinMax", "nodeicon_2dmin", "image",
       {"Fast approximation", "Size", "Angle", "Vertical aspect"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.node->nodeClass().nodeClassName(), r.name);
    EXPECT_EQ(r.node->nodeClass().nodeClassCategory(), "Image");
    EXPECT_EQ(r.node->nodeClass().nodeClassIconName(), r.icon);
    EXPECT_TRUE(r.node->nodeClass().requiresBufferedRendering());
    EXPECT_EQ(r.node->nodeType(), kFluxelNodeType_Operator);
    EXPECT_EQ(r.node->outputs()[0]->name(), r.output);
    EXPECT_EQ(r.node->inputs()[0]->name(), "input");
    // Asserted, not just expected, because the loop below indexes parameters up to the expected
    // count.
    ASSERT_EQ(size_t(r.node->parameterCount()), r.params.size()) << r.name;
    for (size_t i = 0; i < r.params.size(); ++i) EXPECT_EQ(r.node->parameters()[i]->name(), r.params[i]);
  }
  auto g = FluxelBufNode_GaussianBlur::create("g", nullptr);
  // The fast approximation starts on for the Gaussian and off for the 1D blur.
  EXPECT_TRUE(g->parameters()[0]->boolValue());
  EXPECT_FALSE(FluxelBufNode_1DBlur::create("b", nullptr)->parameters()[0]->boolValue());
  EXPECT_EQ(g->parameters()[1]->floatValue(), 10.0f);
  // The minimum passes through float, and 0.1f widened to double is not equal to 0.1, so the
  // expected value takes the same route.
  EXPECT_EQ(g->parameters()[4]->minValue(), double(0.1f));
}

// Gives the original a length, a dirty flag and a convolver, then checks that the copy has none of
// them. A convolver pointer shared without its own reference would be released twice.
TEST(ConvolverNodeClasses, CopiesStartWithoutKernelState) {
  auto g = FluxelBufNode_GaussianBlur::create("g", nullptr);
  g->_convAmount = 5;
  g->_cacheIsDirty = true;
  g->_krConv1 = KRConvolverCreate(nullptr);
  Ref<FluxelNode> c = g->copy();
  auto* copy = dynamic_cast<FluxelBufNode_GaussianBlur*>(c.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->_convAmount, 0);
  EXPECT_FALSE(copy->_cacheIsDirty);
  EXPECT_EQ(copy->_krConv1, nullptr);
  // Releasing also nulls the pointer, which is what makes the repeated call below harmless.
  g->_releaseKRResources();
  EXPECT_EQ(g->_krConv1, nullptr);
  g->_releaseKRResources();  // nothing held: nothing released
}

// A node written by one of the retired classes: their class name, their
// parameters (all "Size" 0 to 50) and no minimum/maximum key.
class RetiredNode : public FluxelBufNode_2DMinMax {
 public:
  explicit RetiredNode(FluxelNodeInit init) : FluxelBufNode_2DMinMax(std::move(init)) {}
  // Writes the class name the row asks for, so the reader meets a retired name although the object
  // is a current class.
  std::string archiveClassName() const override { return archivedAs; }
  std::vector<std::string> archiveSuperclassNames() const override { return {"FluxelNode", "NSObject"}; }
  // Calls the FluxelNode encoder directly and so bypasses the one in FluxelBufNode_2DMinMax,
  // leaving only the base node's data in the document.
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override { FluxelNode::encodeWithCoder(coder); }
  std::string archivedAs;
};

// One saved node and the size expected after reading. params says how many of "Size", "Angle" and
// "Vertical aspect" are written, in that order.
struct RetiredRow {
  const char* archivedAs;
  const char* name;
  float size;
  int params;
  float wantSize;
};

// Saves the tree and reads it back as a new one. If saving fails, the test is marked as failed and
// null is returned, so callers should check the result before using it.
Ref<FluxelTree> roundTrip(FluxelTree& tree) {
  const std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree);
  EXPECT_TRUE(bytes);
  return bytes ? FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, nullptr) : nullptr;
}

// Returns the first node with that name, or null. The pointer is borrowed from the tree and is
// valid only while the tree keeps the node.
FluxelNode* nodeNamed(FluxelTree& tree, const std::string& name) {
  for (auto& n : tree.allNodes())
    if (n->name() == name) return n.get();
  return nullptr;
}

TEST(ConvolverNodeDocuments, RetiredNodesConvert) {
  // A minimum turns into a negative size, so 7 becomes -7. The retired class name decides whatever
  // the node is called: "Erode" is still a minimum, and "Admin glow" stays a maximum although it
  // contains "min". Under the current class name without the key, the node name decides: "2D Min"
  // gives -7 and "Grow" gives 7.
  const RetiredRow rows[] = {
      {"FluxelBufNode_2DMin", "2D Min", 7, 3, -7}, {"FluxelBufNode_2DMax", "2D Max", 7, 3, 7},
      {"FluxelBufNode_2DMin", "Erode", 7, 3, -7},  {"FluxelBufNode_2DMax", "Admin glow", 7, 3, 7},
      {"FluxelBufNode_2DMin", "2D Min", 7, 2, -7}, {"FluxelBufNode_2DMin", "2D Min", 7, 1, -7},
      {"FluxelBufNode_2DMinMax", "2D Min", 7, 3, -7}, {"FluxelBufNode_2DMinMax", "Grow", 7, 3, 7},
  };
  for (const RetiredRow& row : rows) {
    Ref<FluxelTree> tree = FluxelTree::create();
    auto node = FluxelNode::makeWithDesignatedInit<RetiredNode>(
        row.name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
    node->archivedAs = row.archivedAs;
    node->appendParameter(FluxelParameter::makeFloat("Size", node.get(), 0, 50, 5, false));
    // The saved 30 here and 2 below differ from the values expected when a parameter is absent, 0
    // and 1, so the checks can tell a kept value from a filled-in one.
    if (row.params > 1) node->appendParameter(FluxelParameter::makeFloat("Angle", node.get(), 0, 90, 30, false));
    if (row.params > 2) node->appendParameter(FluxelParameter::makeFloat("Vertical aspect", node.get(), 0.1, 8, 2, false));
    node->parameters()[0]->setFloatValue(row.size);
    tree->addNode(node.get());
    Ref<FluxelTree> read = roundTrip(*tree);
    ASSERT_TRUE(read) << row.name;
    auto* got = dynamic_cast<FluxelBufNode_2DMinMax*>(nodeNamed(*read, row.name));
    ASSERT_TRUE(got) << row.archivedAs << " " << row.name;
    const std::string what = std::string(row.archivedAs) + " '" + row.name + "' with " + std::to_string(row.params);
    // "Fast approximation" is added in front, so each saved parameter moves up by one index.
    ASSERT_EQ(got->parameterCount(), 4) << what;
    EXPECT_EQ(got->parameters()[0]->name(), "Fast approximation") << what;
    EXPECT_TRUE(got->parameters()[0]->boolValue()) << what;
    EXPECT_EQ(got->parameters()[1]->name(), "Size") << what;
    EXPECT_EQ(got->parameters()[1]->floatValue(), row.wantSize) << what;
    // The lower bound goes from 0 to -50, which makes room for the negated sizes.
    EXPECT_EQ(got->parameters()[1]->minValue(), -50) << what;
    EXPECT_EQ(got->parameters()[2]->name(), "Angle") << what;
    EXPECT_EQ(got->parameters()[2]->floatValue(), row.params > 1 ? 30.0f : 0.0f) << what;
    EXPECT_EQ(got->parameters()[3]->name(), "Vertical aspect") << what;
    EXPECT_EQ(got->parameters()[3]->floatValue(), row.params > 2 ? 2.0f : 1.0f) << what;
    // Saved again, it is a current node.
    Ref<FluxelTree> again = roundTrip(*read);
    // The second reading must not convert again: a size of -7 has to stay -7 and not flip back to
    // 7.
    auto* current = dynamic_cast<FluxelBufNode_2DMinMax*>(nodeNamed(*again, row.name));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->parameterCount(), 4);
    EXPECT_EQ(current->parameters()[1]->floatValue(), row.wantSize);
  }
}

// Wires one driver output to two parameters of a retired node, then checks that reading drops the
// link to "Size" and keeps the one to "Vertical aspect".
TEST(ConvolverNodeDocuments, AWiredRetiredSizeIsDisconnected) {
  Ref<FluxelTree> tree = FluxelTree::create();
  auto node = FluxelNode::makeWithDesignatedInit<RetiredNode>(
      "2D Min", kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
  node->archivedAs = "FluxelBufNode_2DMin";
  node->appendParameter(FluxelParameter::makeFloat("Size", node.get(), 0, 50, 5, false));
  node->appendParameter(FluxelParameter::makeFloat("Angle", node.get(), 0, 90, 0, false));
  node->appendParameter(FluxelParameter::makeFloat("Vertical aspect", node.get(), 0.1, 8, 1, false));
  auto driver = FluxelBufNode_GaussianBlur::create("driver", tree.get());
  tree->addNode(node.get());
  tree->addNode(driver.get());
  // These are the indices of the retired layout, where "Size" is 0 and "Vertical aspect" is 2;
  // after reading they are 1 and 3.
  ASSERT_TRUE(node->connectParameterAtIndexToNodeOutputIndex(0, driver.get(), 0));
  ASSERT_TRUE(node->connectParameterAtIndexToNodeOutputIndex(2, driver.get(), 0));  // kept as "Vertical aspect"
  Ref<FluxelTree> read = roundTrip(*tree);
  ASSERT_TRUE(read);
  FluxelNode* got = nodeNamed(*read, "2D Min");
  FluxelNode* readDriver = nodeNamed(*read, "driver");
  ASSERT_TRUE(got && readDriver);
  ASSERT_EQ(got->parameterCount(), 4);
  EXPECT_FALSE(got->parameters()[1]->isConnected());
  EXPECT_TRUE(got->parameters()[3]->isConnected());
  // The upstream output feeds the kept parameter only, not the replaced "Size".
  ASSERT_EQ(readDriver->outputs()[0]->connectedInputs().size(), 1u);
  // Looks from the upstream side: the one link left must lead to the aspect's own input, so both
  // ends agree.
  EXPECT_EQ(readDriver->outputs()[0]->connectedInputs().begin()->get(), got->parameters()[3]->input());
}

// Index 4 is one past the four parameters the class keeps. Reading drops the extra one, and the
// driver must not go on listing its input as connected.
TEST(ConvolverNodeDocuments, AWiredParameterBeyondTheFourIsDisconnected) {
  Ref<FluxelTree> tree = FluxelTree::create();
  auto node = FluxelBufNode_2DMinMax::create("minmax", tree.get());
  node->appendParameter(FluxelParameter::makeFloat("Extra", node.get(), 0, 1, 0, false));
  auto driver = FluxelBufNode_GaussianBlur::create("driver", tree.get());
  tree->addNode(node.get());
  tree->addNode(driver.get());
  ASSERT_TRUE(node->connectParameterAtIndexToNodeOutputIndex(4, driver.get(), 0));
  Ref<FluxelTree> read = roundTrip(*tree);
  ASSERT_TRUE(read);
  FluxelNode* got = nodeNamed(*read, "minmax");
  FluxelNode* readDriver = nodeNamed(*read, "driver");
  ASSERT_TRUE(got && readDriver);
  EXPECT_EQ(got->parameterCount(), 4);
  // A link left here would point at the input of a parameter the node no longer has.
  EXPECT_TRUE(readDriver->outputs()[0]->connectedInputs().empty());
}

// Sends one node of each class and one shortened Gaussian through a save and a load, and checks
// that the changed values survive.
TEST(ConvolverNodeDocuments, CurrentNodesRoundTripAndOlderGaussiansGainTheAspect) {
  Ref<FluxelTree> tree = FluxelTree::create();
  auto g = FluxelBufNode_GaussianBlur::create("gauss", tree.get());
  g->parameters()[1]->setFloatValue(33);
  auto older = FluxelBufNode_GaussianBlur::create("older", tree.get());
  // Keeps the first four parameters and drops "Vertical aspect", which imitates a Gaussian saved
  // without it.
  std::vector<Ref<FluxelParameter>> four(older->parameters().begin(), older->parameters().begin() + 4);
  older->setParameters(four);
  auto b = FluxelBufNode_1DBlur::create("oned", tree.get());
  b->parameters()[2]->setFloatValue(46);
  auto m = FluxelBufNode_2DMinMax::create("minmax", tree.get());
  m->parameters()[1]->setFloatValue(-3);
  // The casts give the list a single element type, as the four pointers have different classes.
  for (FluxelNode* n : {static_cast<FluxelNode*>(g.get()), static_cast<FluxelNode*>(older.get()),
                        static_cast<FluxelNode*>(b.get()), static_cast<FluxelNode*>(m.get())})
    tree->addNode(n);
  Ref<FluxelTree> read = roundTrip(*tree);
  ASSERT_TRUE(read);
  auto* rg = dynamic_cast<FluxelBufNode_GaussianBlur*>(nodeNamed(*read, "gauss"));
  auto* ro = dynamic_cast<FluxelBufNode_GaussianBlur*>(nodeNamed(*read, "older"));
  auto* rb = dynamic_cast<FluxelBufNode_1DBlur*>(nodeNamed(*read, "oned"));
  auto* rm = dynamic_cast<FluxelBufNode_2DMinMax*>(nodeNamed(*read, "minmax"));
  ASSERT_TRUE(rg && ro && rb && rm);
  EXPECT_EQ(rg->parameterCount(), 5);
  EXPECT_EQ(rg->parameters()[1]->floatValue(), 33.0f);
  ASSERT_EQ(ro->parameterCount(), 5);
  EXPECT_EQ(ro->parameters()[4]->name(), "Vertical aspect");
  // The added aspect is 1, the neutral value, so the vertical length stays equal to the horizontal
  // one.
  EXPECT_EQ(ro->parameters()[4]->floatValue(), 1.0f);
  EXPECT_EQ(rb->parameters()[2]->floatValue(), 46.0f);
  ASSERT_EQ(rm->parameterCount(), 4);
  // A negative size in a current node comes back as it was, with no conversion applied.
  EXPECT_EQ(rm->parameters()[1]->floatValue(), -3.0f);
  // Kernel state is not restored from the document, so a loaded node starts with no length and no
  // convolver.
  EXPECT_EQ(rg->_convAmount, 0);
  EXPECT_EQ(rg->_krConv1, nullptr);
  const std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(*read);
  ASSERT_TRUE(bytes);
  // This key is in the document of a current min/max node. RetiredNode leaves it out, and those
  // nodes are the ones converted on reading.
  EXPECT_NE(bytes->find("Fluxel2DMinMax_isMinMax"), std::string::npos);
}

}  // namespace
