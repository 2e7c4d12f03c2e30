// Plug-in nodes without rendering: what "init,_su_" declares, copies and
// "finish,__", documents and the look-up of their plug-in.
#include <gtest/gtest.h>

#include "engine/FluxelDocument.h"
#include "engine/FluxelKRFilterPluginNode.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRMap.h"
#include "tests/engine/plugins/PluginTestSupport.h"

using foundation::Ref;

namespace {

// Checks the life of a plug-in filter node without drawing anything. The fixture gets the test
// plug-in and clears its probe, a shared record that the plug-in writes to as its operations run,
// so the tests can compare a node's state with what the plug-in saw. Nodes come from three routes:
// built from a plug-in, copied from another node, or decoded from a document. The tests expect
// just the first route to run "init,_su_" and, on release, "finish,__". The document tests write a
// real tree to text, swap the plug-in's identifier and name in it, and read it back.
class FilterPluginNodeTest : public ::testing::Test {
 protected:
  // A fatal assertion here stops the test body from running, so the tests can use the plug-in and
  // the probe without checking them again. The probe outlives a single test, and without the reset
  // an expected count such as one "init,_su_" would include calls from earlier tests.
  void SetUp() override {
    plugin = plugintest::testPlugin();
    ASSERT_TRUE(plugin);
    // The reset entry is tested before it is called, so a probe that was not filled in gives a
    // failed assertion and not a crash.
    ASSERT_TRUE(plugintest::probe().reset);
    plugintest::probe().reset();
  }
  // The node is made with no tree, so the returned reference is what keeps it alive and dropping
  // it ends the node.
  Ref<FluxelKRFilterPluginNode> make(const std::string& name = "tint") {
    return FluxelKRFilterPluginNode::initWithNameTreePlugin(name, nullptr, plugin);
  }
  static int calls(const char* op) { return plugintest::probe().calls(op); }
  static double seen(const char* key) { return plugintest::probe().number(key); }

  // A document of a tree holding one plug-in node, with its two texts replaced.
  std::string documentNaming(const std::string& identifier, const std::string& name) {
    // The tree and node made here die when the function returns, and that node ran init. Tests
    // that count init or finish calls must therefore take their starting counts after calling this
    // helper.
    auto tree = FluxelTree::create();
    auto node = make("archived");
    // 0.75 differs from the declared default of 0.5, so a test can tell a decoded value from a
    // freshly declared one.
    node->parameters()[1]->setFloatValue(0.75f);
    tree->addNode(node.get());
    std::string doc = *FluxelDocument::dotCascorXMLDataRepresentation(*tree);
    // The search text includes the element tags, so a longer string that merely contains the
    // identifier does not match.
    replace(doc, std::string("<string>") + plugintest::kIdentifier + "</string>", "<string>" + identifier + "</string>");
    replace(doc, std::string("<string>") + plugintest::kName + "</string>", "<string>" + name + "</string>");
    return doc;
  }
  // Changes the first match and leaves later ones alone. The assertion ends this helper but not
  // its caller: if the text is absent, the test is marked as failed and goes on with the document
  // unchanged.
  static void replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  // Finds the node by its dynamic type, since a tree holds other nodes too. The result is borrowed
  // from the tree and dangles once the tree is released; null means no plug-in node was decoded.
  static FluxelKRFilterPluginNode* pluginNodeOf(FluxelTree& tree) {
    for (const auto& n : tree.allNodes())
      if (auto* p = dynamic_cast<FluxelKRFilterPluginNode*>(n.get())) return p;
    return nullptr;
  }

  // Borrowed, and compared by address: a node must refer to this very plug-in object, not to an
  // equal one.
  orvkit::OVKironFilterPlugin* plugin = nullptr;
};

}  // namespace

// Building a node runs the plug-in's init once, and the declarations made during that call become
// the node's ports and parameters. Their order matters because other tests reach them by index: 0
// is the mode menu, 1 the float amount, 2 the colour and 3 the boolean switch.
TEST_F(FilterPluginNodeTest, InitDeclaresThePortsAndParametersInThePluginsOrder) {
  foundation::LogCapture log;
  auto node = make();
  ASSERT_TRUE(node);
  EXPECT_EQ(calls("init,_su_"), 1);
  EXPECT_TRUE(node->didRunPluginInit());
  EXPECT_EQ(node->kironFilterPlugin(), plugin);
  EXPECT_EQ(node->nodeType(), kFluxelNodeType_Operator);
  EXPECT_TRUE(node->nodeClass().requiresBufferedRendering());
  EXPECT_EQ(node->nodeClass().nodeClassName(), "Plugin");
  EXPECT_EQ(node->nodeClass().nodeClassDescription(), "Kiron plugin node");

  ASSERT_EQ(node->inputs().size(), 2u);
  EXPECT_EQ(node->inputs()[0]->name(), "Image");
  EXPECT_EQ(node->inputs()[1]->name(), "Matte");
  EXPECT_EQ(node->inputs()[1]->owner(), node.get());
  ASSERT_EQ(node->outputs().size(), 1u);
  EXPECT_EQ(node->outputs()[0]->name(), "Result");
  EXPECT_EQ(node->outputs()[0]->ownerNode(), node.get());

  const auto& params = node->parameters();
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0]->name(), "Mode");
  EXPECT_EQ(params[0]->paramType(), kFluxelParameterType_Enum);
  EXPECT_EQ(params[0]->items(), (std::vector<std::string>{"Fill", "Tint", "Fail"}));
  // The menu starts on index 1, "Tint", so a selection that was simply left at zero would fail
  // here.
  EXPECT_EQ(params[0]->indexOfSelectedItem(), 1);
  EXPECT_EQ(params[1]->paramType(), kFluxelParameterType_Float);
  EXPECT_FALSE(params[1]->wantsProgramLocalParam());
  EXPECT_DOUBLE_EQ(params[1]->defaultValue(), 0.5);
  EXPECT_DOUBLE_EQ(params[1]->maxValue(), 1.0);
  EXPECT_EQ(params[2]->paramType(), kFluxelParameterType_RGBA);
  EXPECT_FALSE(params[2]->wantsProgramLocalParam());
  EXPECT_DOUBLE_EQ(params[2]->rgbaValue().g, 0.5);
  EXPECT_EQ(params[3]->paramType(), kFluxelParameterType_Boolean);
  EXPECT_FALSE(params[3]->boolValue());

  // Refused declarations answered false; the maps were there for the plug-in.
  for (const char* key : {"init.emptyInput", "init.nullInput", "init.emptyEnum", "init.nullItems", "init.namedType"})
    EXPECT_EQ(seen(key), 0.0) << key;
  EXPECT_EQ(seen("init.maps"), 1.0);
  // Starts at 0 so that a failed read cannot pass for the expected 1. The plug-in's init put the
  // count in the node's own persistent map, which shows that the map exists before init runs.
  double runs = 0;
  EXPECT_TRUE(KRMapGetDouble(node->persistentMap(), "initRuns", &runs));
  EXPECT_EQ(runs, 1.0);

  // The log checks match the start of each message, leaving the printed details of the object free
  // to change.
  EXPECT_TRUE(log.contains("....plugin created input: <FluxelInput"));
  EXPECT_TRUE(log.contains("....plugin created double param: "));
  EXPECT_TRUE(log.contains("....plugin created enum param: "));
  EXPECT_TRUE(log.contains("....plugin created rgba param: "));
}

// A null plug-in gives a null reference and a log line. The class descriptor offers no factory
// either, so a node cannot be made from its class alone.
TEST_F(FilterPluginNodeTest, WithoutAPluginThereIsNoNode) {
  foundation::LogCapture log;
  EXPECT_FALSE(FluxelKRFilterPluginNode::initWithNameTreePlugin("none", nullptr, nullptr));
  EXPECT_TRUE(log.contains("** can't init KRPluginNode with nil plugin"));
  EXPECT_FALSE(FluxelKRFilterPluginNode::classDescriptor().hasFactory());
}

// A copy shares the plug-in and has the four parameters, but gets a separate, empty persistent map
// and is not marked as having run init. That mark decides who runs finish, so each init is paired
// with one finish however many copies are made.
TEST_F(FilterPluginNodeTest, OnlyTheNodeThatRanInitRunsFinish) {
  auto node = make();
  Ref<FluxelNode> copy = node->copy();
  auto* pluginCopy = dynamic_cast<FluxelKRFilterPluginNode*>(copy.get());
  ASSERT_TRUE(pluginCopy);
  EXPECT_EQ(pluginCopy->kironFilterPlugin(), plugin);
  EXPECT_FALSE(pluginCopy->didRunPluginInit());
  EXPECT_EQ(pluginCopy->parameters().size(), 4u);
  EXPECT_NE(pluginCopy->persistentMap(), node->persistentMap());
  EXPECT_EQ(KRMapGetCount(pluginCopy->persistentMap()), 0);  // maps are not copied
  EXPECT_EQ(calls("init,_su_"), 1);

  // The copy goes first: the count must still be 0 after it and reach 1 with the original.
  // Releasing both before looking could not show which of them ran finish.
  copy.reset();
  EXPECT_EQ(calls("finish,__"), 0);
  node.reset();
  EXPECT_EQ(calls("finish,__"), 1);
}

TEST_F(FilterPluginNodeTest, DocumentRoundTripKeepsPluginPortsAndValuesWithoutInitAgain) {
  const std::string doc = documentNaming(plugintest::kIdentifier, plugintest::kName);
  EXPECT_NE(doc.find("krPluginClassName"), std::string::npos);
  EXPECT_NE(doc.find("krPluginPackageID"), std::string::npos);
  EXPECT_NE(doc.find("FluxelKRFilterPluginNode"), std::string::npos);
  // Taken after the document is built, because the helper's own node has already added to both
  // counts.
  const int inits = calls("init,_su_"), finishes = calls("finish,__");

  Ref<foundation::Error> error;
  Ref<FluxelTree> tree = FluxelDocument::treeFromDotCascorXMLData(doc, nullptr, &error);
  ASSERT_TRUE(tree) << (error ? error->localizedDescription() : "");
  FluxelKRFilterPluginNode* node = pluginNodeOf(*tree);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->kironFilterPlugin(), plugin);
  EXPECT_EQ(node->name(), "archived");
  EXPECT_EQ(node->inputs().size(), 2u);
  ASSERT_EQ(node->parameters().size(), 4u);
  // The edited 0.75 came back, not the default 0.5, so values are restored from the document and
  // not declared afresh.
  EXPECT_FLOAT_EQ(node->parameters()[1]->floatValue(), 0.75f);
  EXPECT_EQ(node->parameters()[0]->indexOfSelectedItem(), 1);
  EXPECT_TRUE(node->persistentMap());
  EXPECT_EQ(calls("init,_su_"), inits);
  tree.reset();
  EXPECT_EQ(calls("finish,__"), finishes);  // a decoded node never ran init
}

namespace {
// One archived pair of texts to look up. The label becomes part of the test's name, so it must be
// unique and use letters, digits or underscores.
struct Archived {
  const char* label;
  const char* identifier;
  const char* name;
};
// Joins the fixture to the parameter interface, which gives the parameterized test the same set-up
// and document helpers as the plain tests.
class PluginLookupTest : public FilterPluginNodeTest, public ::testing::WithParamInterface<Archived> {};
}  // namespace

// Either text is enough to find the plug-in. With "com.cascor.test.renamed" and the right name,
// the identifier matches nothing and the name decides; with the right identifier and "Old Tint",
// the identifier decides and the outdated name does no harm.
TEST_P(PluginLookupTest, FindsThePluginByIdentifierOrElseByName) {
  const Archived& c = GetParam();
  const std::string doc = documentNaming(c.identifier, c.name);
  foundation::LogCapture log;
  Ref<FluxelTree> tree = FluxelDocument::treeFromDotCascorXMLData(doc, nullptr, nullptr);
  ASSERT_TRUE(tree);
  FluxelKRFilterPluginNode* node = pluginNodeOf(*tree);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->kironFilterPlugin(), plugin);
  EXPECT_FALSE(log.contains("can't find plugin"));
}

INSTANTIATE_TEST_SUITE_P(Archives, PluginLookupTest,
                         ::testing::Values(Archived{"Both", plugintest::kIdentifier, plugintest::kName},
                                           Archived{"IdentifierOnly", plugintest::kIdentifier, ""},
                                           Archived{"NameOnly", "", plugintest::kName},
                                           Archived{"StaleIdentifier", "com.cascor.test.renamed", plugintest::kName},
                                           Archived{"StaleName", plugintest::kIdentifier, "Old Tint"}),
                         [](const ::testing::TestParamInfo<Archived>& info) { return std::string(info.param.label); });

// Neither text matches an installed plug-in, yet decoding succeeds: the node keeps its ports and
// parameters from the document and has a null plug-in. Writing the tree again must give back the
// archived name and identifier, or saving on a machine without the plug-in would lose the link to
// it.
TEST_F(FilterPluginNodeTest, MissingPluginIsLoggedAndTheNodeStaysAndIsWrittenBackUnchanged) {
  const std::string doc = documentNaming("com.cascor.test.missing", "Missing Plugin");
  foundation::LogCapture log;
  Ref<FluxelTree> tree = FluxelDocument::treeFromDotCascorXMLData(doc, nullptr, nullptr);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(log.contains("** krplugin -initWithCoder: can't find plugin 'Missing Plugin'"));
  FluxelKRFilterPluginNode* node = pluginNodeOf(*tree);
  ASSERT_TRUE(node);
  EXPECT_FALSE(node->kironFilterPlugin());
  EXPECT_EQ(node->parameters().size(), 4u);
  EXPECT_EQ(node->inputs().size(), 2u);
  const std::string again = *FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  EXPECT_NE(again.find("<string>Missing Plugin</string>"), std::string::npos);
  EXPECT_NE(again.find("<string>com.cascor.test.missing</string>"), std::string::npos);
  // Counted just before the release, since the helper's node has already run finish. A node
  // without a plug-in must add nothing.
  const int finishes = calls("finish,__");
  tree.reset();
  EXPECT_EQ(calls("finish,__"), finishes);
}
