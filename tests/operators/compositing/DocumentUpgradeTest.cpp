// Documents written by older versions: an "Over" node without its alpha
// input or blending parameters, a Premultiply without "Clip alpha to 0-1",
// a Despill without "Effect opacity" (and its popup's older name).
#include <gtest/gtest.h>

#include "nodes/operators/FluxelOpNode_Composite.h"
#include "nodes/operators/FluxelOpNode_Despill.h"
#include "nodes/operators/FluxelOpNode_Premultiply.h"
#include "platform/foundation/Log.h"
#include "tests/engine/documents/DocumentTestSupport.h"

namespace {

using foundation::Ref;

// Builds a current tree holding an operator node named "n", archives it, edits the archive so the
// node lacks some entries, and decodes it to see what the reader fills in. The fixture does the
// round trip in rewritten(); each test passes its edit as a callback and checks the decoded node's
// names, defaults or connections. The result is a raw pointer into the decoded tree, so a test
// must hold its own Ref to that tree while it uses the node.
class OlderDocuments : public DocumentTest {
 protected:
  // Writes the tree, lets `spoil` remove entries of the node named "n", reads it back.
  template <class F>
  static FluxelNode* rewritten(FluxelTree& tree, F&& spoil, Ref<FluxelTree>* read) {
    foundation::Ref<foundation::Error> error;
    std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree, &error);
    EXPECT_TRUE(bytes);
    // EXPECT above, not ASSERT, because a failing ASSERT returns without a value and this function
    // returns a pointer. The null result reaches the caller's ASSERT_TRUE, which ends the test.
    if (!bytes) return nullptr;
    ArchiveEditor editor(*bytes);
    const int64_t node = editor.entryWithText("FluxelNode::name", "n");
    // Follows the node's reference under `key` and returns the element list itself, not a copy, so
    // an erase or resize in the callback changes what the editor writes out.
    auto array = [&](const char* key) -> foundation::Array& {
      return editor.entry(editor.refAt(node, key)).find("NS.objects")->array();
    };
    spoil(array);
    *read = FluxelDocument::treeFromDotCascorXMLData(editor.bytes(), nullptr, &error);
    EXPECT_TRUE(*read) << (error ? error->localizedDescription() : "");
    return *read ? nodeNamed(**read, "n") : nullptr;
  }
  static std::vector<std::string> names(const std::vector<Ref<FluxelParameter>>& params) {
    std::vector<std::string> out;
    for (auto& p : params) out.push_back(p->name());
    return out;
  }
};

TEST_F(OlderDocuments, OverGainsItsAlphaInputAndBlendingParameters) {
  // Keeping 2 drops both "Blend mode" and "Effect opacity"; keeping 3 drops only the opacity. Both
  // must end with the same four parameters.
  for (size_t keep : {size_t(2), size_t(3)}) {
    SCOPED_TRACE(keep);
    Ref<FluxelTree> tree = FluxelTree::create(true);
    FluxelNode* source = tree->allNodes()[0].get();
    auto over = FluxelOpNode_Composite::create("n", nullptr);
    tree->addNode(over.get());
    over->connectInputAtIndexToNodeOutputIndex(FluxelOpNode_Composite::kBackground, source, 0);
    Ref<FluxelTree> read;
    FluxelNode* node = rewritten(*tree, [&](auto& array) {
      auto& inputs = array("FluxelNode::inputPorts");
      // Removing the middle port moves the background from index 1 of the archived list back to
      // index 2 on reading, with its connection intact.
      inputs.erase(inputs.begin() + 1);
      auto& params = array("FluxelNode::parameters");
      params.resize(keep);
    }, &read);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->inputCount(), 3);
    EXPECT_EQ(node->inputs()[1]->name(), "alpha");
    EXPECT_EQ(node->inputs()[1]->type(), kFluxelPortDataType_Scalar);
    EXPECT_FALSE(node->inputs()[1]->isConnected());
    EXPECT_TRUE(node->inputs()[2]->isConnected());  // the background stays connected
    EXPECT_EQ(names(node->parameters()), (std::vector<std::string>{"Clip to 0-1", "Foreground is premultiplied",
                                                                   "Blend mode", "Effect opacity"}));
    EXPECT_EQ(node->parameters()[2]->indexOfSelectedItem(), 0);
    EXPECT_EQ(node->parameters()[3]->floatValue(), 1.0f);
  }
}

TEST_F(OlderDocuments, PremultiplyGainsItsAlphaClip) {
  Ref<FluxelTree> tree = FluxelTree::create(false);
  auto premultiply = FluxelOpNode_Premultiply::create("n", nullptr);
  tree->addNode(premultiply.get());
  // The capture must exist before the tree is read, as the message is logged during decoding.
  foundation::LogCapture log;
  Ref<FluxelTree> read;
  FluxelNode* node = rewritten(*tree, [](auto& array) { array("FluxelNode::parameters").resize(1); }, &read);
  ASSERT_TRUE(node);
  EXPECT_TRUE(log.contains("fluxelopnode_premultiply: old node decoded"));
  ASSERT_EQ(node->parameters().size(), 2u);
  EXPECT_EQ(node->parameters()[1]->name(), "Clip alpha to 0-1");
  EXPECT_TRUE(node->parameters()[1]->boolValue());
}

TEST_F(OlderDocuments, DespillGainsOpacityAndShowsTheOlderPopupName) {
  // The untouched archive still has four parameters, so its pass shows that the popup's older name
  // does not depend on the opacity being absent.
  for (bool old : {true, false}) {
    Ref<FluxelTree> tree = FluxelTree::create(false);
    auto despill = FluxelOpNode_Despill::create("n", nullptr);
    tree->addNode(despill.get());
    EXPECT_EQ(despill->parameters()[0]->name(), "Screen color");
    Ref<FluxelTree> read;
    FluxelNode* node = rewritten(*tree, [&](auto& array) {
      if (old) array("FluxelNode::parameters").resize(3);
    }, &read);
    ASSERT_TRUE(node);
    EXPECT_EQ(names(node->parameters()),
              (std::vector<std::string>{"Screen Color", "Amount", "Bias", "Effect opacity"}));
    EXPECT_EQ(node->parameters()[3]->floatValue(), 1.0f);
  }
}

}  // namespace
