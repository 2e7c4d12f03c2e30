/*
 * Turns small node descriptions, given as dictionaries or JSON text, into trees and checks which
 * nodes result, how they are wired and placed, which parameter values they carry and what is
 * logged. A description holds a root entry that may nest further entries upstream; the root feeds
 * the tree's final output, and the chain normally ends on the tree's own source node, named Input.
 * The fixture installs a static node maker before each test and clears it afterwards, so the tests
 * work with four known class names, except the last two, which clear the maker themselves and so
 * reach the registry of built-in classes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTextureSourceNode.h"
#include "engine/FluxelTreeDescription.h"
#include "platform/foundation/Log.h"
#include "tests/engine/TestNodes.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Ref;
using foundation::Value;

namespace {

class DescriptionTest : public DocumentTest {
 protected:
  void SetUp() override {
    // The node's name falls back to the class text when the description gives none, which is why
    // the tests can look up a node as "Upgrade" or "Doc Params". The two numbers given to TestNode
    // are its inputs and outputs: Generator has none and one, Four Outputs has one and four.
    FluxelTreeDescription::setNodeMaker([](const std::string& classText, const std::optional<std::string>& name,
                                           FluxelTree*) -> Ref<FluxelNode> {
      const std::string n = name.value_or(classText);
      if (classText == "Doc Params") return DocParamNode::make(n);
      if (classText == "Upgrade") return UpgradeNode::make(n);
      if (classText == "Generator") return TestNode::make(n, 0, 1);
      if (classText == "Four Outputs") return TestNode::make(n, 1, 4);
      // Null means that no class has this name. For the root that becomes error 132402; further up
      // the chain it becomes a log line and a skipped entry.
      return nullptr;
    });
  }
  // The maker is static and would outlive the fixture, so it is cleared here. Without a maker,
  // class names are looked up in the registry.
  void TearDown() override { FluxelTreeDescription::setNodeMaker(nullptr); }

  static Value description(Dictionary root) { return Dictionary{{"rootNode", Value(std::move(root))}}; }
  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A failed
  // build therefore still returns null, and callers have to assert the tree before they
  // dereference it.
  static Ref<FluxelTree> build(const Value& plist) {
    Ref<foundation::Error> error;
    Ref<FluxelTree> tree = FluxelTreeDescription::treeFromPlist(plist, &error);
    EXPECT_TRUE(tree) << (error ? error->localizedDescription() : "");
    return tree;
  }
  static FluxelNode* source(const FluxelTree& tree) { return nodeNamed(tree, "Input"); }
};

}  // namespace

TEST_F(DescriptionTest, RootNodeAloneIsFedByTheSourceAndFeedsTheFinalOutput) {
  Ref<FluxelTree> tree = build(description({{"nodeClass", "Upgrade"}}));
  ASSERT_TRUE(tree);
  // The tree takes its name from the root entry's "name" alone. The node falls back to its class
  // text, but the tree's name stays empty.
  EXPECT_EQ(tree->name(), "");
  FluxelNode* root = nodeNamed(*tree, "Upgrade");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->centerPoint(), (FluxelPoint{200, 80}));
  // With nothing between them, the source sits 100 units from the root: y goes from 80 to 180.
  EXPECT_EQ(source(*tree)->centerPoint(), (FluxelPoint{200, 180}));
  EXPECT_EQ(tree->rootInput()->connectedOutput(), root->outputs()[0].get());
  EXPECT_EQ(root->inputs()[0]->connectedNode(), source(*tree));
}

TEST_F(DescriptionTest, RootWithoutInputsLeavesTheSourceUnconnected) {
  // "nodeClassName" is accepted in place of "nodeClass". The given name goes both to the node and
  // to the tree.
  Ref<FluxelTree> tree = build(description({{"nodeClassName", "Generator"}, {"name", "gen"}}));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->name(), "gen");
  EXPECT_EQ(tree->rootInput()->connectedNode(), nodeNamed(*tree, "gen"));
  // Generator has no input to feed, so the source remains in the tree without a connection.
  EXPECT_TRUE(source(*tree)->outputs()[0]->connectedInputs().empty());
}

TEST_F(DescriptionTest, OutputIndexChoosesTheOutputOrFallsBackToTheFirst) {
  // Four outputs make 0 to 3 the valid range: 3 is taken as it is, while 7 and -1 fall back to 0.
  // The text "2" is read as a number; "x" is not one and gives 0.
  const std::pair<Value, int64_t> cases[] = {{Value(3), 3}, {Value(7), 0}, {Value(-1), 0}, {Value("2"), 2},
                                             {Value("x"), 0}};
  for (const auto& [index, expected] : cases) {
    Ref<FluxelTree> tree = build(description({{"nodeClass", "Four Outputs"}, {"outputIndex", index}}));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->rootInput()->connectedOutput()->index(), expected) << index.description();
  }
}

TEST_F(DescriptionTest, ChainIsLaidOutUpwardsAndEndsOnTheSource) {
  // The outputIndex stands in the upper entry and picks one of that node's own outputs to feed the
  // node below it, here output 1 of "up" into input 0 of "top".
  Value plist = description({{"nodeClass", "Upgrade"},
                             {"name", "top"},
                             {"upstreamNode", Dictionary{{"nodeClass", "Doc Params"}, {"name", "up"},
                                                         {"outputIndex", 1}}}});
  Ref<FluxelTree> tree = build(plist);
  ASSERT_TRUE(tree);
  FluxelNode* top = nodeNamed(*tree, "top");
  FluxelNode* up = nodeNamed(*tree, "up");
  ASSERT_TRUE(top && up);
  EXPECT_EQ(top->centerPoint(), (FluxelPoint{200, 80}));
  // Neighbouring nodes of the chain are 90 apart and the source is 100 beyond the last one, so y
  // runs 80, 170, 270.
  EXPECT_EQ(up->centerPoint(), (FluxelPoint{200, 170}));
  EXPECT_EQ(source(*tree)->centerPoint(), (FluxelPoint{200, 270}));
  EXPECT_EQ(top->inputs()[0]->connectedOutput(), up->outputs()[1].get());
  EXPECT_EQ(up->inputs()[0]->connectedNode(), source(*tree));
}

TEST_F(DescriptionTest, UnknownClassUpTheChainEndsItOnTheSource) {
  Ref<FluxelTree> tree =
      build(description({{"nodeClass", "Upgrade"}, {"upstreamNode", Dictionary{{"nodeClass", "Nope"}}}}));
  ASSERT_TRUE(tree);
  // The two nodes are the root and the source. The skipped entry takes up no room either: the
  // source is at y 180, exactly as for a root alone.
  EXPECT_EQ(tree->allNodes().size(), 2u);
  EXPECT_EQ(nodeNamed(*tree, "Upgrade")->inputs()[0]->connectedNode(), source(*tree));
  EXPECT_EQ(source(*tree)->centerPoint(), (FluxelPoint{200, 180}));
}

// Once an entry is skipped, those above it are skipped as well, whether or not their class could
// be made, and each gets its own line in order from the root upwards. The expected node counts
// include the source, so root, Generator and source make 3 even though the source is unconnected
// there.
TEST_F(DescriptionTest, EveryEntryLeftOutOfTheChainIsLogged) {
  struct Case {
    const char* label;
    Value plist;
    size_t nodes;
    std::vector<std::string> lines;
  } cases[] = {
      {"unknown class, two above it",
       description({{"nodeClass", "Upgrade"},
                    {"upstreamNode",
                     Dictionary{{"nodeClass", "Nope"},
                                {"upstreamNode", Dictionary{{"nodeClass", "Upgrade"},
                                                            {"upstreamNode", Dictionary{{"name", "classless"}}}}}}}}),
       2u,
       {"** effect description: skipped the node of class 'Nope' up the chain: no node class of that name",
        "** effect description: skipped the node of class 'Upgrade' up the chain: it is above a skipped node",
        "** effect description: skipped the node of class '(none)' up the chain: it is above a skipped node"}},
      {"entry without a class",
       description({{"nodeClass", "Upgrade"}, {"upstreamNode", Dictionary{{"name", "x"}}}}),
       2u,
       {"** effect description: skipped the node of class '(none)' up the chain: it names no node class"}},
      {"above a node without inputs",
       description({{"nodeClass", "Upgrade"},
                    {"upstreamNode", Dictionary{{"nodeClass", "Generator"},
                                                {"upstreamNode", Dictionary{{"nodeClass", "Upgrade"}}}}}}),
       3u,
       {"** effect description: skipped the node of class 'Upgrade' up the chain: the node below it has no input "
        "to feed"}},
      {"a whole chain", description({{"nodeClass", "Upgrade"}, {"upstreamNode", Dictionary{{"nodeClass", "Upgrade"}}}}),
       3u, {}},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps lines of earlier cases out, so the whole list can be
    // compared. The intact chain must log nothing.
    foundation::LogCapture log;
    Ref<FluxelTree> tree = build(c.plist);
    ASSERT_TRUE(tree) << c.label;
    EXPECT_EQ(tree->allNodes().size(), c.nodes) << c.label;
    EXPECT_EQ(log.lines(), c.lines) << c.label;
  }
}

// Code 132401 covers a description that is no dictionary, a root that is missing or no dictionary,
// and a class that is missing or not text. Code 132402 means the class text was read but no node
// could be made from it.
TEST_F(DescriptionTest, DescriptionsWithoutARootNodeOrAMakeableClassAreErrors) {
  const struct {
    Value plist;
    int64_t code;
    const char* message;
  } cases[] = {
      {Dictionary{}, 132401, "Plist does not specify a root node or its class"},
      {Value("rootNode"), 132401, "Plist does not specify a root node or its class"},
      {Dictionary{{"rootNode", "Upgrade"}}, 132401, "Plist does not specify a root node or its class"},
      {description({{"name", "x"}}), 132401, "Plist does not specify a root node or its class"},
      {description({{"nodeClass", 5}}), 132401, "Plist does not specify a root node or its class"},
      {description({{"nodeClass", "Nope"}}), 132402, "unable to create root node for class name 'Nope'"},
  };
  for (const auto& c : cases) {
    Ref<foundation::Error> error;
    EXPECT_FALSE(FluxelTreeDescription::treeFromPlist(c.plist, &error)) << c.plist.description();
    ASSERT_TRUE(error) << c.plist.description();
    EXPECT_EQ(error->domain(), "CascorErrorDomain");
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->localizedDescription(), c.message);
  }
  // Callers may pass null when they do not want the error; the result is still null.
  EXPECT_FALSE(FluxelTreeDescription::treeFromPlist(Dictionary{}, nullptr));  // no error pointer
}

TEST_F(DescriptionTest, ParameterValuesAreAppliedByTypeAndBadEntriesSkipped) {
  // Entries are applied in order and may name the same parameter twice. A bad entry must neither
  // stop those after it nor disturb a value set before it.
  Array params = {
      Dictionary{{"name", "Amount"}, {"floatValue", "0.75"}},
      Dictionary{{"name", "Clip to 0-1"}, {"value", true}},
      Dictionary{{"name", "Mode"}, {"selectedItem", 9}},  // out of range: skipped
      Dictionary{{"name", "Mode"}, {"selectedItem", 2}},
      Dictionary{{"name", "Tint"}, {"rgbaValue", Array{0.0, 1.0, 0.0, 0.5}}},
      Dictionary{{"name", "Missing"}, {"floatValue", 1}},
      Value("not a dictionary"),
      Dictionary{{"name", "Amount"}, {"floatValue", "abc"}},  // bad value: left alone
  };
  // The capture has to exist before the build, since the complaints are logged while the tree is
  // made.
  foundation::LogCapture log;
  Ref<FluxelTree> tree = build(description({{"nodeClass", "Doc Params"}, {"paramValues", params}}));
  ASSERT_TRUE(tree);
  auto& p = nodeNamed(*tree, "Doc Params")->parameters();
  // This checks two entries at once: the text "0.75" was read as a number, and the later "abc" for
  // the same parameter did not replace it.
  EXPECT_EQ(p[0]->floatValue(), 0.75f);
  EXPECT_TRUE(p[1]->boolValue());
  // Item 9 was refused and item 2, which comes after it, was still applied.
  EXPECT_EQ(p[2]->indexOfSelectedItem(), 2);
  EXPECT_EQ(p[5]->rgbaValue(), (FluxelRGBA{0, 1, 0, 0.5}));
  EXPECT_TRUE(log.contains("could not find param named 'Missing' specified in node creation plist"));
  EXPECT_TRUE(log.contains("item index out of bounds"));
  EXPECT_TRUE(log.contains("bad value"));

  // A colour may also be given as one text of four numbers separated by spaces, instead of an
  // array.
  Ref<FluxelTree> text = build(description(
      {{"nodeClass", "Doc Params"}, {"paramValues", Array{Dictionary{{"name", "Tint"}, {"rgbaString", "1 0.5 0 1"}}}}}));
  ASSERT_TRUE(text);
  EXPECT_EQ(nodeNamed(*text, "Doc Params")->parameters()[5]->rgbaValue(), (FluxelRGBA{1, 0.5, 0, 1}));
}

TEST_F(DescriptionTest, JSONDescriptionsBuildTheSameChain) {
  Ref<foundation::Error> error;
  Ref<FluxelTree> tree = FluxelTreeDescription::treeFromJSON(
      R"({"rootNode": {"nodeClass": "Upgrade", "name": "top",
          "paramValues": [{"name": "Amount", "value": 0.5}],
          "upstreamNode": {"nodeClassName": "Doc Params"}}})",
      &error);
  ASSERT_TRUE(tree) << (error ? error->localizedDescription() : "");
  // The three nodes are "top", "Doc Params" and the source. The JSON uses both spellings of the
  // class key and the plain "value" key for a float.
  EXPECT_EQ(tree->allNodes().size(), 3u);
  EXPECT_EQ(nodeNamed(*tree, "top")->parameters()[0]->floatValue(), 0.5f);
  EXPECT_EQ(nodeNamed(*tree, "top")->inputs()[0]->connectedNode(), nodeNamed(*tree, "Doc Params"));
  // Text cut off in the middle must give no tree and an error, not a partial tree.
  EXPECT_FALSE(FluxelTreeDescription::treeFromJSON("{\"rootNode\": ", &error));
  EXPECT_TRUE(error);
}

TEST_F(DescriptionTest, RegistryMakesBuiltInClassesByDisplayOrClassName) {
  // Undoes the maker that SetUp installed, so that the lookup goes to the registry.
  FluxelTreeDescription::setNodeMaker(nullptr);
  for (const char* name : {"Image", "FluxelTextureSourceNode"}) {
    Ref<FluxelTree> tree = build(description({{"nodeClass", name}}));
    ASSERT_TRUE(tree) << name;
    // Two nodes are expected because the tree's own source exists beside the one described. The
    // cast then shows that the final output is fed by a node of the right class under either name.
    EXPECT_EQ(tree->allNodes().size(), 2u) << name;
    EXPECT_TRUE(dynamic_cast<FluxelTextureSourceNode*>(tree->rootInput()->connectedNode())) << name;
  }
}

// Values reach every class as edits do (the node is told), also values that
// no inspector offers: building and generating stay defined.
TEST_F(DescriptionTest, ExtremeValuesAreAppliedToEveryClassAsEdits) {
  FluxelTreeDescription::setNodeMaker(nullptr);
  foundation::LogCapture log;
  for (const FluxelNodeClass* k : FluxelNodeRegistry::registeredNodeClasses()) {
    // The probe is made only to learn the names, types and item counts of the parameters; it
    // belongs to no tree. Classes that give no node here are passed over.
    Ref<FluxelNode> probe = k->makeNode(k->proposedDefaultName(), nullptr);
    if (!probe) continue;
    // 1e39 is beyond the largest float, about 3.4e38, and 3e9 is beyond the largest 32-bit
    // integer, 2147483647. 1e-45 lies below float's normal range. The negative values test the
    // other end of the range.
    for (double extreme : {1e39, -1e39, 3e9, -3e9, 1e-45}) {
      SCOPED_TRACE(k->className() + " " + std::to_string(extreme));
      Array values;
      for (const auto& p : probe->parameters()) {
        // An enum gets its last item, for instance index 3 of 4. The size is converted to a signed
        // type before 1 is taken off, so an empty list gives -1 and not a huge unsigned number.
        if (p->paramType() == kFluxelParameterType_Enum)
          values.push_back(Dictionary{{"name", p->name()}, {"selectedItem", int64_t(p->items().size()) - 1}});
        else if (p->paramType() == kFluxelParameterType_RGBA)
          values.push_back(Dictionary{{"name", p->name()}, {"rgbaValue", Array{extreme, extreme, extreme, extreme}}});
        else
          values.push_back(Dictionary{{"name", p->name()}, {"floatValue", extreme}});
      }
      Ref<FluxelTree> tree =
          build(description({{"nodeClass", k->className()}, {"paramValues", Value(std::move(values))}}));
      ASSERT_TRUE(tree);
      (void)tree->arbFragProgRepresentation();
    }
  }
}
