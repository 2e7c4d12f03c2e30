// The scriptable node model: keys, scripts, errors, parameters, actions,
// assets, copies, trace lines, file loading and limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelDocument.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRSurface.h"
#include "platform/orvkit/OVScriptedPlugin.h"
#include "platform/foundation/MainThreadDispatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/orvscript/OVJSLimits.h"
#include "scripting/FluxelScriptControlContainer.h"
#include "scripting/FluxelScriptTabControllerFactory.h"
#include "scripting/FluxelScriptableBufNode.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Ref;
using foundation::Value;

namespace {

// A node of the base class that compiles every key as a function, as the
// concrete classes do.
class TestScriptNode : public FluxelScriptableBufNode {
 public:
  using FluxelScriptableBufNode::FluxelScriptableBufNode;
  // The descriptor is built on the first call and shared afterwards. Its parent is the base class
  // descriptor, and its packageID is the text that exported scripts carry as __nodeClassId.
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<TestScriptNode>(
        "TestScriptNode", &FluxelScriptableBufNode::classDescriptor(), {.packageID = "org.cascor.test.scriptnode"},
        [](const std::string& name, FluxelTree*) -> Ref<FluxelNode> {
          return makeWithDesignatedInit<TestScriptNode>(name, kFluxelNodeType_ImageGenerator);
        });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  // This list decides which keys the node accepts and in which order they are exported. A key
  // missing here, such as 'madeUp' below, is logged and not stored.
  std::vector<std::string> defaultOrderForScriptKeys() const override {
    return {kFluxelScriptKey_NodeConstructor, kFluxelScriptKey_NodeParamsJSONDef, kFluxelScriptKey_OnParameterAction,
            kFluxelScriptKey_OnMouseDrag, "renderNodeOutput"};
  }
  // The base class goes first and returns true for a key it has dealt with itself. What remains is
  // compiled as a function whose argument names depend on the key. A compile error becomes a
  // warning, and the result is still true because the key was handled. Absent text compiles as an
  // empty body.
  bool setScriptForKey(const std::optional<std::string>& text, const std::string& key) override {
    if (FluxelScriptableBufNode::setScriptForKey(text, key)) return true;
    if (!sandbox().setScriptForKeyParameterNames(text.value_or(""), key, argumentNamesForFunctionWithScriptKey(key)))
      warnAboutJSErrorWhenSettingScriptKey(key, text.value_or(""));
    return true;
  }
  // Scripts go in after the designated init, so the virtual calls made while installing them reach
  // this class's key list and setScriptForKey.
  static Ref<TestScriptNode> make(const Dictionary& scripts, const Array* assets = nullptr) {
    auto node = makeWithDesignatedInit<TestScriptNode>("Scripted", kFluxelNodeType_ImageGenerator);
    node->installScriptsAndAssets(scripts, assets);
    return node;
  }
};

// Error and result texts are kept apart and in order of arrival, so tests can count how often the
// node reported something.
class FakeScriptTab : public FluxelScriptTabDisplay {
 public:
  void displayErrorString(const std::string& text) override { errors.push_back(text); }
  void displayScriptResultString(const std::string& text) override { results.push_back(text); }
  std::vector<std::string> errors, results;
};

// Collects log lines while it lives.
struct LogCapture {
  // The sink is global and the lambda holds this object's address, so a capture must stay where it
  // was made. Captures may nest: each puts back the sink it found, which works as long as the
  // inner one is destroyed first.
  LogCapture() {
    old = foundation::setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { foundation::setLogSink(old); }
  bool contains(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  foundation::LogSink old;
  std::vector<std::string> lines;
};

TEST(ScriptableNode, ArgumentNamesOfKeys) {
  auto node = TestScriptNode::make({});
  using Names = std::vector<std::string>;
  const Names osc{"env", "params", "event"};
  // Names starting with a lower-case 'on' get the event arguments, even the bare 'on', while
  // 'Onion' gets none because case counts. onParamAction also starts with 'on' but has its own
  // list, so the exact key must win over the prefix.
  const std::pair<const char*, Names> cases[] = {
      {"__constructor", {}},
      {"__json_nodeParams", {}},
      {"onParamAction", {"env", "params", "activatedParam", "actionInfo"}},
      {"renderOnScreenVideoControls", osc},
      {"onMouseClick", osc},
      {"onMouseDrag", osc},
      {"onMouseRelease", osc},
      {"renderNodeIcon", {"canvas"}},
      {"describeNode", {"requestInfo", "language"}},
      {"generateInCanvas", {"env", "params", "canvas"}},
      {"renderNodeOutput", {"env", "params", "surface", "inputTextures"}},
      {"onKeyPress", osc},
      {"Onion", {}},
      {"", {}},
      {"on", osc},
  };
  for (const auto& [key, names] : cases) EXPECT_EQ(node->argumentNamesForFunctionWithScriptKey(key), names) << key;
}

TEST(ScriptableNode, SettingScripts) {
  LogCapture log;
  // The 'this.' in front of the key is dropped, so the script is found under plain onParamAction.
  auto node = TestScriptNode::make({{"this.onParamAction", Value("return 1;")},
                                    {"madeUp", Value("x")},
                                    {"__constructor", Value("this.v = 3;")}});
  EXPECT_EQ(node->scriptForKey("onParamAction"), "return 1;");
  EXPECT_TRUE(node->sandbox().hasScriptForKey("onParamAction"));
  EXPECT_TRUE(log.contains("node Scripted: script key 'madeUp' is not in this node's list of known keys"));
  EXPECT_FALSE(node->scripts().contains("madeUp"));
  EXPECT_EQ(node->scriptForKey("onMouseDrag"), "");
  // The count is that of the known keys, not of the scripts that were set: two were stored here
  // and five are listed.
  EXPECT_EQ(node->scriptKeys().size(), 5u);
  // Reading v from the snapshot proves that the constructor script ran during installation.
  EXPECT_EQ(node->jsThisSnapshot()["v"].doubleValue(), 3.0);

  // From here on, lines go to this second capture, so the warnings checked below can't have come
  // from the first node.
  LogCapture empty;
  auto bare = TestScriptNode::make({});
  for (const std::string& key : bare->scriptKeys()) EXPECT_EQ(bare->scriptForKey(key), "") << key;
  EXPECT_EQ(bare->parameterCount(), 0);
  EXPECT_TRUE(empty.contains("warning: JSON interface def for node is empty (Scripted)"));
  EXPECT_TRUE(empty.contains("** unable to parse JSON for parameters"));
  EXPECT_TRUE(bare->sandbox().jsConstructedThis());  // an empty constructor still constructs
}

TEST(ScriptableNode, ErrorMessages) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // The code part is 36 characters and the padding 40, so the line has 76. The message may show
  // 60, which is the code and 24 of the y's; the test looks for those 60 and makes sure the 61st
  // is absent.
  const std::string longLine = "var a = 1; throw new Error('x'); // " + std::string(40, 'y');
  // The failing line is on the second row in both cases, so a count that is off by one would quote
  // a neighbour. The indented null.x also shows that the quoted line loses its leading blanks.
  const Case cases[] = {
      {"var a = 1;\nthrow new Error('two');", "JavaScript error for key onMouseDrag: Error: two. Line in script is: throw new Error('two');"},
      {"var a = 1;\n  null.x;\nvar b;", "Line in script is: null.x;"},
  };
  for (const Case& c : cases) {
    auto node = TestScriptNode::make({{"onMouseDrag", Value(c.script)}});
    // Running through the sandbox directly leaves the exception stored there for
    // descriptiveErrorFromJSSandboxWithKey to pick up. The script text is passed separately,
    // because the quoted line is cut from that text.
    node->sandbox().executeScriptForKeyWithParametersResultPtr("onMouseDrag", {}, nullptr);
    std::string script = c.script;
    auto error = node->descriptiveErrorFromJSSandboxWithKey("onMouseDrag", &script);
    EXPECT_EQ(error->code(), 139100);
    EXPECT_NE(error->localizedDescription().find(c.expected), std::string::npos) << error->localizedDescription();
  }
  {
    auto node = TestScriptNode::make({{"onMouseDrag", Value(longLine)}});
    node->sandbox().executeScriptForKeyWithParametersResultPtr("onMouseDrag", {}, nullptr);
    auto error = node->descriptiveErrorFromJSSandboxWithKey("onMouseDrag", &longLine);
    EXPECT_NE(error->localizedDescription().find("Line in script is: " + longLine.substr(0, 60)), std::string::npos);
    EXPECT_EQ(error->localizedDescription().find(longLine.substr(0, 61)), std::string::npos);
  }
  {
    // Line 3 of a 2-line text: logged, no line in the message.
    LogCapture log;
    // The text handed over for the message differs from the one that ran. Counted from zero the
    // failing line is 2, while a two-line text ends at 1, so there is nothing to quote and the
    // message must still be built.
    auto node = TestScriptNode::make({{"onMouseDrag", Value("\n\nnull.x;")}});
    node->sandbox().executeScriptForKeyWithParametersResultPtr("onMouseDrag", {}, nullptr);
    std::string shorter = "a\nb";
    auto error = node->descriptiveErrorFromJSSandboxWithKey("onMouseDrag", &shorter);
    EXPECT_TRUE(log.contains("exceeds our script count (2 / 2)"));
    EXPECT_NE(error->localizedDescription().find("JavaScript error for key onMouseDrag:  "), std::string::npos);
  }
}

TEST(ScriptableNode, CutsAtCharacterBoundaries) {
  // Two bytes for one character: this makes a cut by bytes and a cut by characters give different
  // results.
  const std::string e = "\xC3\xA9";  // é
  EXPECT_EQ(FluxelScriptableBufNode::cutToCharacters(std::string(600, 'a'), 600).size(), 600u);
  EXPECT_EQ(FluxelScriptableBufNode::cutToCharacters(std::string(601, 'a'), 600).size(), 600u);
  std::string multi;
  for (int i = 0; i < 601; ++i) multi += e;
  // 600 characters of two bytes each are 1200 bytes. Counting bytes would have stopped at 600,
  // half the allowed text.
  EXPECT_EQ(FluxelScriptableBufNode::cutToCharacters(multi, 600).size(), 1200u);
  // Three characters in four bytes fit a limit of 3 and stay whole. With 'c' added there are four
  // characters, so just the 'c' goes and the two-byte character isn't split.
  EXPECT_EQ(FluxelScriptableBufNode::cutToCharacters("ab" + e, 3), "ab" + e);
  EXPECT_EQ(FluxelScriptableBufNode::cutToCharacters("ab" + e + "c", 3), "ab" + e);

  auto node = TestScriptNode::make({});
  FakeScriptTab tab;
  node->setScriptTabDisplay(&tab);
  // Results sent to the tab go through the same cut with a limit of 600 characters, so 601 become
  // 600 and the two-byte text ends at 1200 bytes.
  node->displayScriptResult(Value(std::string(601, 'r')));
  node->displayScriptResult(Value(multi));
  ASSERT_EQ(tab.results.size(), 2u);
  EXPECT_EQ(tab.results[0].size(), 600u);
  EXPECT_EQ(tab.results[1].size(), 1200u);
}

TEST(ScriptableNode, RunErrorsShowOncePerKeyUntilSetAgain) {
  FluxelTree tree;
  tree.setInEditing(true);
  auto node = TestScriptNode::make({{"onMouseDrag", Value("null.x;")}});
  node->setOwner(&tree);
  FakeScriptTab tab;
  node->setScriptTabDisplay(&tab);
  // The test runs no idle work after this call, so the error counted below must reach the tab
  // during the script run itself.
  foundation::runIdleWork();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(node->runScriptForKey("onMouseDrag", {Value()}, nullptr), FluxelScriptableBufNode::RunOutcome::Failed);
  // Three failing runs leave one entry. A script that fails on each frame would otherwise flood
  // the tab with the same message.
  EXPECT_EQ(tab.errors.size(), 1u);
  node->setScriptForKey(std::string("null.y;"), "onMouseDrag");
  node->runScriptForKey("onMouseDrag", {Value()}, nullptr);
  EXPECT_EQ(tab.errors.size(), 1u);  // the error state lives until the key sets without error...
  node->setScriptForKey(std::string("return 1;"), "onMouseDrag");
  node->setScriptForKey(std::string("null.z;"), "onMouseDrag");
  node->runScriptForKey("onMouseDrag", {Value()}, nullptr);
  // The owner was set by hand instead of through addNode, so it is also cleared by hand while the
  // tree still exists.
  node->setOwner(nullptr);
}

// The expected types are compared as a whole list, so a missing, extra or reordered parameter
// fails as well as a wrong type.
struct DefinitionCase {
  const char* json;
  std::vector<FluxelParameterType> types;
};

TEST(ScriptableNode, InterfaceDefinitions) {
  LogCapture log;
  // Bad input costs as little as possible: an object in place of the array gives no parameters, an
  // unknown type skips just that item, and a multibutton with neither count nor labels is left
  // out. Type names are matched without regard to case. Labels and buttons count as Custom
  // parameters.
  const DefinitionCase cases[] = {
      {"[]", {}},
      {"{\"name\": \"a\"}", {}},
      {"[{\"type\": \"FLOAT\"}]", {kFluxelParameterType_Float}},
      {"[{\"type\": \"color\"}]", {kFluxelParameterType_RGBA}},
      {"[{\"type\": \"multibutton\", \"count\": 3, \"labels\": [\"A\"]}]", {kFluxelParameterType_Custom}},
      {"[{\"type\": \"multibutton\", \"count\": 1, \"labels\": [\"A\", \"B\"]}]", {kFluxelParameterType_Custom}},
      {"[{\"type\": \"multibutton\"}]", {}},
      {"[{\"type\": \"multibutton\", \"count\": 1e9}]", {kFluxelParameterType_Custom}},
      {"[{\"type\": \"label\"}, {\"type\": \"wobble\"}, {\"type\": \"button\"}]",
       {kFluxelParameterType_Custom, kFluxelParameterType_Custom}},
  };
  for (const auto& c : cases) {
    auto node = TestScriptNode::make({{"__json_nodeParams", Value(c.json)}});
    std::vector<FluxelParameterType> types;
    for (const auto& p : node->parameters()) types.push_back(p->paramType());
    EXPECT_EQ(types, c.types) << c.json;
  }
  EXPECT_TRUE(log.contains("** JSON plist is invalid for parameters"));

  auto floatNode = TestScriptNode::make({{"__json_nodeParams", Value("[{\"type\": \"FLOAT\"}, {\"type\": \"color\"}]")}});
  // A definition without a name gets one numbered from 1, although the parameter sits at index 0.
  // Without a default, a float starts at 0.5.
  EXPECT_EQ(floatNode->parameters()[0]->name(), "param1");
  EXPECT_EQ(floatNode->getValueForFloatParamAtIndex(0), 0.5);
  FluxelRGBA c = floatNode->parameters()[1]->rgbaValue();
  EXPECT_EQ((std::vector<double>{c.r, c.g, c.b, c.a}), (std::vector<double>{0, 1, 1, 1}));

  // The control belongs to a node that is gone when the lambda returns. That is fine because the
  // lambda's plain return type copies the titles out.
  auto segments = [](const char* json) {
    auto node = TestScriptNode::make({{"__json_nodeParams", Value(json)}});
    auto* container = dynamic_cast<FluxelScriptControlContainer*>(node->parameters()[0]->customView());
    return container->firstControl()->segmentTitles();
  };
  // The larger of count and number of labels decides. Here 3 beats 1, and the segments without a
  // label show their own number, giving A, 2, 3.
  EXPECT_EQ(segments("[{\"type\": \"multibutton\", \"count\": 3, \"labels\": [\"A\"]}]"),
            (std::vector<std::string>{"A", "2", "3"}));
  // Two labels beat a count of 1, so no label is lost.
  EXPECT_EQ(segments("[{\"type\": \"multibutton\", \"count\": 1, \"labels\": [\"A\", \"B\"]}]"),
            (std::vector<std::string>{"A", "B"}));
  // The script's count is capped at 64, so a billion can't turn into a billion segments.
  EXPECT_EQ(segments("[{\"type\": \"multibutton\", \"count\": 1e9}]").size(), 64u);

  // The button after an unknown item carries its own parameter's number.
  auto node = TestScriptNode::make({{"__json_nodeParams", Value("[{\"type\": \"label\", \"text\": \"hi\"}, "
                                                                "{\"type\": \"wobble\"}, {\"type\": \"button\"}]")},
                                    {"onParamAction", Value("this.got = activatedParam;")}});
  // The unknown 'wobble' makes no parameter, so the label has index 0 and the button index 1. Tags
  // count from 1, which gives 2. Numbering by position in the JSON would have given 3.
  auto* button = dynamic_cast<FluxelScriptControlContainer*>(node->parameters()[1]->customView())->firstControl();
  EXPECT_EQ(button->tag(), 2);
  EXPECT_EQ(button->name(), "scriptCreatedParamButton_2");
  EXPECT_EQ(button->stringValue(), "Click me");
  auto* container = dynamic_cast<FluxelScriptControlContainer*>(node->parameters()[1]->customView());
  // The container is 30 wider than its button and the button starts 9 from the left, which leaves
  // 21 on the right.
  EXPECT_EQ(container->frame().size.width, button->frame().size.width + 30);
  EXPECT_EQ(button->frame().origin.x, 9);
  // The action finds its parameter through the button's tag, and the script receives the number
  // counted from 1. Hence activatedParam is 2 for the parameter at index 1.
  node->scriptOwnedParamButtonAction(button);
  EXPECT_EQ(node->jsThisSnapshot()["got"].doubleValue(), 2.0);
  EXPECT_TRUE(node->setTextOfCustomParameter(node->parameters()[0].get(), "new"));
}

TEST(ScriptableNode, RebuildingDisconnectsParameterInputs) {
  Ref<FluxelTree> tree = FluxelTree::create();
  auto node = TestScriptNode::make({{"__json_nodeParams", Value("[{\"type\": \"float\"}]")}});
  // The driver gets its output list explicitly, so there is an output 0 to connect from.
  auto driver = FluxelNode::makeWithDesignatedInit<TestScriptNode>(
      "driver", kFluxelNodeType_ImageGenerator, {},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
  tree->addNode(node.get());
  tree->addNode(driver.get());
  ASSERT_TRUE(node->connectParameterAtIndexToNodeOutputIndex(0, driver.get(), 0));
  // The parameter's own input is the last in this list. The pointer is kept for comparison and
  // must not be followed after the rebuild, because the input it names may be gone by then.
  FluxelInput* oldInput = node->inputsIncludingParameters().back();
  ASSERT_FALSE(driver->outputs()[0]->connectedInputs().empty());
  tree->setInEditing(true);
  // A new interface definition rebuilds the parameters at once. The old input has to leave the
  // driver's list during that step, or the driver would keep pointing at an input of a removed
  // parameter.
  node->setScriptForKey(std::string("[{\"type\": \"float\"}, {\"type\": \"float\"}]"), "__json_nodeParams");
  EXPECT_EQ(node->parameterCount(), 2);
  for (const auto& input : driver->outputs()[0]->connectedInputs()) EXPECT_NE(input.get(), oldInput);
  // The list must be empty, not merely free of the old input: the new first parameter is a float
  // too, yet it does not take over the connection.
  EXPECT_TRUE(driver->outputs()[0]->connectedInputs().empty());
  tree->setInEditing(false);
  tree->deleteNode(node.get());
  tree->deleteNode(driver.get());
}

// The revision step and the notification are checked separately, since one tells the tree that it
// changed and the other tells observers.
struct ActionCase {
  const char* result;
  uint64_t revisionDelta;
  size_t notifications;
};

TEST(ScriptableNode, ParameterActions) {
  // A script that returns nothing counts as having changed something, just like true. False and
  // other values such as 5 do not, so an action can leave the picture alone by returning false.
  const ActionCase cases[] = {{"var x = 1;", 1, 1}, {"return true;", 1, 1}, {"return false;", 0, 0}, {"return 5;", 0, 0}};
  for (const ActionCase& c : cases) {
    FluxelTree tree;
    auto node = TestScriptNode::make({{"__json_nodeParams", Value("[{\"type\": \"button\"}]")},
                                      {"onParamAction", Value(c.result)}});
    node->setOwner(&tree);
    size_t posted = 0;
    // Observing just this button's parameter keeps notifications from other senders out of the
    // count.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        FluxelParameterValueChangedNotification, node->parameters()[0].get(),
        [&](const foundation::Notification&) { ++posted; });
    // Read after the owner is set, so the difference covers the action alone and not the setup.
    uint64_t before = tree.revisionID();
    // The result tells whether the script ran, not what it returned, so it is true even for
    // 'return false;'. The index here counts from 0, unlike a button's tag.
    bool ran = node->runParamActionScriptForParamAtIndex(0, nullptr);
    EXPECT_TRUE(ran) << c.result;
    EXPECT_EQ(tree.revisionID() - before, c.revisionDelta) << c.result;
    EXPECT_EQ(posted, c.notifications) << c.result;
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    node->setOwner(nullptr);
  }
  LogCapture log;
  auto node = TestScriptNode::make({{"__json_nodeParams", Value("[{\"type\": \"button\"}]")}});
  EXPECT_FALSE(node->runParamActionScriptForParamAtIndex(0, nullptr));  // no onParamAction
  // Tag 7 means index 6, and the node has one parameter. Such a control must be logged and ignored
  // instead of reading past the end of the list.
  FluxelScriptControl stray(FluxelScriptControl::Kind::PushButton, "x", 7);
  node->scriptOwnedParamButtonAction(&stray);
  EXPECT_TRUE(log.contains("out of bounds (6)"));
}

TEST(ScriptableNode, AssetsAndNames) {
  Array assets{Value("a"), Value(foundation::Data{1, 2})};
  auto node = TestScriptNode::make({}, &assets);
  // Names are held by asset index in a sorted map and need not be unique. Index 3 is accepted
  // although the node has two assets.
  node->setEmbeddedAssetNames({{3, "dup"}, {1, "dup"}});
  // With the same name at 1 and 3, the lowest index is returned, whatever the order in which they
  // were given.
  EXPECT_EQ(node->indexOfEmbeddedAssetWithName("dup"), 1);
  EXPECT_EQ(node->indexOfEmbeddedAssetWithName("none"), -1);
  // Writing to index 4 of a two-item list extends it to five: the new asset goes last and indexes
  // 2 and 3 are filled up.
  node->scriptShouldSetAssetForIndex(Value("far"), 4);
  EXPECT_EQ(node->embeddedAssets().size(), 5u);
}

TEST(ScriptableNode, AssetListEdits) {
  Array assets{Value("A"), Value("B")};
  auto node = TestScriptNode::make({}, &assets);
  node->setEmbeddedAssetNames({{0, "a"}, {1, "b"}});
  // Inserting at 1 moves B from 1 to 2, and its name has to move along. The new asset starts
  // without a name, so index 1 is missing from the map.
  node->viewControllerDidAddObjectAtIndex(nullptr, Value("X"), 1);
  EXPECT_EQ(node->embeddedAssets(), (Array{Value("A"), Value("X"), Value("B")}));
  EXPECT_EQ(node->embeddedAssetNames(), (std::map<int64_t, std::string>{{0, "a"}, {2, "b"}}));
  // Deleting index 0 removes the name 'a' with its asset and pulls 'b' from 2 back to 1, so it
  // still belongs to B.
  node->viewControllerDidDeleteObjectAtIndex(nullptr, 0);
  EXPECT_EQ(node->embeddedAssets(), (Array{Value("X"), Value("B")}));
  EXPECT_EQ(node->embeddedAssetNames(), (std::map<int64_t, std::string>{{1, "b"}}));
  // Index 9 lies past the end of two items. An insert there is an append and leaves no gap, unlike
  // scriptShouldSetAssetForIndex, which extends the list up to the index.
  node->viewControllerDidAddObjectAtIndex(nullptr, Value("end"), 9);
  EXPECT_EQ(node->embeddedAssets().back(), Value("end"));
  // An empty name and no name are different states: the empty string is stored and read back,
  // while nullopt removes the entry.
  node->viewControllerProposedNameForObjectAtIndex(nullptr, std::string(), 0);
  EXPECT_EQ(node->nameForItemAtIndexInViewController(0, nullptr), std::string());
  node->viewControllerProposedNameForObjectAtIndex(nullptr, std::nullopt, 0);
  EXPECT_EQ(node->nameForItemAtIndexInViewController(0, nullptr), std::nullopt);
  Value replacement("Y");
  // The asset to replace is found by its value, not by an index. 'X' is in the list, but 'gone'
  // isn't, so the second call has nothing to replace.
  EXPECT_TRUE(node->shouldReplaceAssetWithNewAsset(Value("X"), &replacement));
  EXPECT_FALSE(node->shouldReplaceAssetWithNewAsset(Value("gone"), &replacement));

  // Ten changes in one idle turn: ten revisions, one notification.
  FluxelTree tree;
  node->setOwner(&tree);
  // Anything the edits above left waiting is delivered here, before the observer exists, so it
  // can't add to the count.
  foundation::runIdleWork();
  size_t posted = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      FluxelParameterValueChangedNotification, nullptr, [&](const foundation::Notification&) { ++posted; });
  uint64_t before = tree.revisionID();
  // Each write raises the revision at once, but the notification waits for idle time and stands
  // for the whole batch. Ten writes before the next idle turn thus give ten revisions and one
  // notification.
  for (int i = 0; i < 10; ++i) node->scriptShouldSetAssetForIndex(Value(std::to_string(i)), 0);
  EXPECT_EQ(tree.revisionID() - before, 10u);
  foundation::runIdleWork();
  EXPECT_EQ(posted, 1u);
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
  node->setOwner(nullptr);
}

TEST(ScriptableNode, CopiesTakeTheSnapshotOfThis) {
  // The constructor sets up the awkward kinds of value for a copy: nested arrays and objects, a
  // function, and an object that contains itself.
  auto node = TestScriptNode::make(
      {{"__constructor", Value("this.n = 1; this.t = 'x'; this.a = [1, [2]]; this.o = {k: {j: 3}};"
                               "this.f = function() {}; this.c = {}; this.c.self = this.c;")},
       {"onMouseDrag", Value("this.n = 42;")}});
  // Changing n before the copy tells two things apart: a copy that just ran the constructor again
  // would have 1, a copy that takes over the state has 42.
  node->runScriptForKey("onMouseDrag", {Value()}, nullptr);
  auto copy = Ref<TestScriptNode>(static_cast<TestScriptNode*>(node->copy().get()));
  Value n;
  // The probe goes straight into the sandbox, since the node itself would turn down a key that
  // isn't in its list.
  ASSERT_TRUE(copy->sandbox().setScriptForKeyParameterNames("return [this.n, this.t, this.a[1][0], this.o.k.j, "
                                                           "typeof this.c.self];",
                                                           "probe", {}));
  ASSERT_TRUE(copy->sandbox().executeScriptForKeyWithParametersResultPtr("probe", {}, &n));
  // The 2 and the 3 come from inside the nested values, so these were copied in depth. The last
  // entry shows that the self-reference ended as an object and did not send the copy into endless
  // recursion.
  EXPECT_EQ(n, Value(Array{42.0, "x", 2.0, 3.0, "object"}));
  // The shared originID is what ties a copy to its source, for instance when trace lines come from
  // a render copy.
  EXPECT_EQ(copy->originID(), node->originID());
  EXPECT_EQ(copy->scripts(), node->scripts());
}

TEST(ScriptableNode, TraceLinesReachTheMainThreadBounded) {
  // Clears what other tests may have left in the idle queue, so the lines counted below belong to
  // this node.
  foundation::runIdleWork();
  auto node = TestScriptNode::make({{"onMouseDrag", Value("for (var i = 0; i < 300; i++) sys.trace('line ' + i);")}});
  node->setTag(4242);
  std::vector<Dictionary> got;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      kFluxelScriptDistantTraceNotification, nullptr,
      [&](const foundation::Notification& n) { got.push_back(n.userInfo); });
  // The script runs on another thread but the observer must not be called there. After the join
  // the list is still empty, and delivery happens in the runIdleWork call on this thread.
  std::thread render([&] { node->runScriptForKey("onMouseDrag", {Value()}, nullptr); });
  render.join();
  EXPECT_TRUE(got.empty());
  foundation::runIdleWork();
  // Of 300 lines the first 200 are kept, and one extra line reports the other 100, which makes
  // 201. The limit keeps a script that traces in a loop from filling memory before the main thread
  // gets its turn.
  ASSERT_EQ(got.size(), 201u);
  EXPECT_EQ(got[0]["traceString"], Value("line 0"));
  EXPECT_EQ(got[0]["tag"].integerValue(), 4242);
  EXPECT_EQ(got[0]["originID"].integerValue(), int64_t(node->originID()));
  EXPECT_EQ(got[200]["traceString"], Value("[100 trace lines dropped]"));
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(ScriptableNode, FileLoading) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test runs that happen at the same time out of each
  // other's files.
  fs::path root = fs::temp_directory_path() / ("cascor-load-" + std::to_string(::getpid()));
  fs::create_directories(root / "granted");
  fs::create_directories(root / "other");
  std::ofstream(root / "granted" / "ok.txt") << "hello";
  std::ofstream(root / "other" / "secret.txt") << "secret";
  // The link itself lies in the granted folder but leads out of it, so checking the path text
  // alone would let it through.
  fs::create_symlink(root / "other" / "secret.txt", root / "granted" / "link.txt");
  ::mkfifo((root / "granted" / "fifo").c_str(), 0600);
  {
    // Seeking and writing one byte gives a file of exactly 16777216 bytes without writing the
    // rest. The block closes both streams before the files are loaded, so their sizes are final.
    std::ofstream big(root / "granted" / "big16", std::ios::binary);
    big.seekp(16777216 - 1);
    big.put('x');
    // One byte more than the file above. Together they show that the limit itself still loads and
    // the next size doesn't.
    std::ofstream bigger(root / "granted" / "big17", std::ios::binary);
    bigger.seekp(16777217 - 1);
    bigger.put('x');
  }
  // The grant belongs to the class, not to one node, so it has to be revoked at the end or it
  // would hold for later tests too.
  FluxelScriptableBufNode::grantScriptFolder((root / "granted").string());
  auto node = TestScriptNode::make({});
  struct Case {
    fs::path path;
    int64_t errorCode;  // 0: loads
  };
  // What counts is where a path ends up: the '..' path and the link both start in the granted
  // folder and are refused. The fifo is inside but not a regular file, and opening one for reading
  // could block until somebody writes to it. Size has its own error code, so callers can tell the
  // two refusals apart.
  const Case cases[] = {
      {root / "granted" / "ok.txt", 0},
      {root / "other" / "secret.txt", FluxelScriptableBufNode::kFileRefusedErrorCode},
      {root / "granted" / ".." / "other" / "secret.txt", FluxelScriptableBufNode::kFileRefusedErrorCode},
      {root / "granted" / "link.txt", FluxelScriptableBufNode::kFileRefusedErrorCode},
      {root / "granted" / "fifo", FluxelScriptableBufNode::kFileRefusedErrorCode},
      {root / "granted" / "big16", 0},
      {root / "granted" / "big17", FluxelScriptableBufNode::kFileTooLargeErrorCode},
  };
  for (const Case& c : cases) {
    // A fresh error for each case, so one left over from an earlier case can't satisfy the check.
    Ref<foundation::Error> error;
    auto data = node->jsSystemCallForBridgeShouldLoadDataFromPathError(nullptr, c.path.string(), &error);
    if (c.errorCode == 0) {
      EXPECT_TRUE(data) << c.path;
    } else {
      EXPECT_FALSE(data) << c.path;
      ASSERT_TRUE(error) << c.path;
      EXPECT_EQ(error->code(), c.errorCode) << c.path;
      EXPECT_EQ(error->domain(), "CascorErrorDomain");
    }
  }
  FluxelScriptableBufNode::revokeScriptFolders();
  fs::remove_all(root);
}

TEST(ScriptableNode, ALoopingScriptCostsOneTimeLimit) {
  // The time limit is shared by the whole process. The old value is put back at the end so that
  // other tests keep theirs.
  const int64_t saved = orvscript::OVJSLimits::timeLimitMs();
  orvscript::OVJSLimits::setTimeLimitMs(100);
  auto node = TestScriptNode::make({{"onMouseDrag", Value("for (;;) {}")}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(node->runScriptForKey("onMouseDrag", {Value()}, nullptr), FluxelScriptableBufNode::RunOutcome::Failed);
  // Copies must know that this script ran into the limit and not start it. If each of the ten used
  // up its own 100 ms, that would be 1100 ms with the first run, more than the 1000 ms allowed
  // below.
  for (int i = 0; i < 10; ++i) {
    auto copy = Ref<TestScriptNode>(static_cast<TestScriptNode*>(node->copy().get()));
    EXPECT_EQ(copy->runScriptForKey("onMouseDrag", {Value()}, nullptr),
              FluxelScriptableBufNode::RunOutcome::DidNotRun);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // The block is tied to the script text: once the key gets a new script, it runs again on the
  // same node.
  node->setScriptForKey(std::string("return 1;"), "onMouseDrag");
  EXPECT_EQ(node->runScriptForKey("onMouseDrag", {Value()}, nullptr), FluxelScriptableBufNode::RunOutcome::Ran);
  orvscript::OVJSLimits::setTimeLimitMs(saved);
}

}  // namespace

namespace {

// Nodes of other classes are passed over by the cast. The result is a new reference, so the node
// stays alive for the caller, and it is null if the tree has no such node.
Ref<TestScriptNode> onlyScriptNode(FluxelTree& tree) {
  for (const auto& n : tree.allNodes())
    if (auto* s = dynamic_cast<TestScriptNode*>(n.get())) return Ref<TestScriptNode>(s);
  return nullptr;
}

TEST(ScriptableNode, DocumentsRoundTrip) {
  // Both classes are registered before the document is written and read, so the reader can make a
  // TestScriptNode again and the cast in onlyScriptNode succeeds.
  FluxelArchiveClasses::registerNodeClass(FluxelScriptableBufNode::classDescriptor());
  FluxelArchiveClasses::registerNodeClass(TestScriptNode::classDescriptor());
  Ref<FluxelTree> tree = FluxelTree::create();
  Ref<FluxelTree> effect = FluxelTree::create();
  // Text, bytes and a whole tree are stored in different ways, so each kind gets one asset.
  Array assets{Value("text"), Value(foundation::Data{1, 2, 3}), Value(effect)};
  // persist copies the script's state into parameter 1 and unpersist reads it back. Scripts count
  // parameters from 1, so this is the parameter at index 0 in C++.
  auto node = TestScriptNode::make(
      {{"__constructor", Value("this.state = 0;"
                               "this.persist = function() { interface.setParam(1, this.state); };"
                               "this.unpersist = function() { this.restored = interface.getParam(1); };")},
       {"__json_nodeParams", Value("[{\"name\": \"Amount\", \"min\": 0, \"max\": 10, \"default\": 2}, "
                                   "{\"type\": \"color\", \"default\": \"#ff0000\"}, {\"type\": \"label\"}]")},
       {"onMouseDrag", Value("this.state = 7;")}},
      &assets);
  node->setEmbeddedAssetNames({{0, "notes"}, {2, "fx"}});
  tree->addNode(node.get());
  tree->setInEditing(true);
  // The state becomes 7 in the script alone, while the parameter still has its default of 2. A 7
  // in the document can only come from persist.
  node->runScriptForKey("onMouseDrag", {Value()}, nullptr);
  foundation::Ref<foundation::Error> error;
  std::optional<std::string> doc = FluxelDocument::dotCascorXMLDataRepresentation(*tree, &error);
  ASSERT_TRUE(doc) << (error ? error->description() : "");
  tree->setInEditing(false);
  EXPECT_NE(doc->find("FluxelNode_jsScriptable::embeddedAssetNamesDict"), std::string::npos);

  Ref<FluxelTree> read = FluxelDocument::treeFromDotCascorXMLData(*doc, nullptr, &error);
  ASSERT_TRUE(read) << (error ? error->description() : "");
  Ref<TestScriptNode> back = onlyScriptNode(*read);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scripts(), node->scripts());
  // The label takes a place in the parameter list as well, which makes three.
  ASSERT_EQ(back->parameterCount(), 3);
  // persist ran before the parameters were written; unpersist after decoding.
  EXPECT_EQ(back->getValueForFloatParamAtIndex(0), 7.0);
  EXPECT_EQ(back->jsThisSnapshot()["restored"].doubleValue(), 7.0);
  // Saving 7 as the value must not overwrite the default from the definition, which stays 2.
  EXPECT_EQ(back->parameters()[0]->defaultValue(), 2.0);
  EXPECT_EQ(back->indexOfEmbeddedAssetWithName("fx"), 2);
  EXPECT_EQ(back->embeddedAssetNames(), node->embeddedAssetNames());
  Array backAssets = back->embeddedAssets();
  ASSERT_EQ(backAssets.size(), 3u);
  EXPECT_EQ(backAssets[0], Value("text"));
  EXPECT_EQ(backAssets[1], Value(foundation::Data{1, 2, 3}));
  EXPECT_TRUE(backAssets[2].asObject<FluxelTree>());
  tree->deleteNode(node.get());
}

TEST(ScriptableNode, NumberKeyedDictionariesInKeyedArchives) {
  foundation::KeyedArchiver archiver;
  // The archive class is given explicitly, because these keys are meant as numbers. The 'x' shows
  // that a key which isn't a number survives in the same dictionary.
  archiver.encodeObject(Value(Dictionary{{"0", Value("a")}, {"12", Value("b")}, {"x", Value("c")}}), "names",
                        foundation::ArchiveClass::NumberKeyedDictionary);
  // This dictionary also has the key '0' but is written in the ordinary way and read with
  // decodeObjectForKey. So the way it was encoded decides which reader accepts it, not the look of
  // its keys.
  archiver.encodeObject(Value(Dictionary{{"0", Value("a")}}), "plain");
  std::string bytes = archiver.finishEncoding();
  foundation::Ref<foundation::Error> error;
  auto reader = foundation::KeyedUnarchiver::create(bytes, &error);
  ASSERT_TRUE(reader);
  Value names = reader->decodeNumberKeyedDictionaryForKey("names");
  ASSERT_TRUE(names.isDictionary());
  EXPECT_EQ(names.dictionary()["12"], Value("b"));
  EXPECT_EQ(names.dictionary()["x"], Value("c"));
  EXPECT_EQ(reader->decodeObjectForKey("plain").dictionary()["0"], Value("a"));
  // Elsewhere number keys stay refused.
  EXPECT_THROW(reader->decodeObjectForKey("names"), std::exception);
}

}  // namespace

namespace {

// It remembers package ids and save flags and has no plug-ins to hand out, since the lookup
// returns null. Whether a preset exists can therefore be answered from the id list alone.
class FakeRegistry : public FluxelScriptPluginRegistry {
 public:
  std::vector<std::string> registeredPluginPackageIDs() const override { return ids; }
  void addScriptPluginSaveInUserPresetsSpec(Ref<foundation::Object> plugin, bool save,
                                            const Dictionary*) override {
    auto* p = dynamic_cast<orvkit::OVScriptedPlugin*>(plugin.get());
    ids.push_back(p->packageIdentifier());
    saved.push_back(save);
  }
  Ref<foundation::Object> pluginWithPackageIdentifier(const std::string&) const override { return nullptr; }
  std::vector<std::string> ids;
  std::vector<bool> saved;
};

// Builds a path and creates nothing. The process id in front keeps parallel runs apart, and the
// caller removes the file it writes there.
std::string tempPath(const std::string& leaf) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + leaf)).string();
}

TEST(ScriptableNode, ExportsTheJavaScriptText) {
  auto node = TestScriptNode::make({{"__constructor", Value("this.a = 1;")},
                                    {"__json_nodeParams", Value("[]")},
                                    {"onMouseDrag", Value("return true;")}});
  std::string expected = "/* Node scripts generated from Cascor. */\n\n";
  // A build without a version writes no version line at all, so the expected text has to follow
  // the same condition.
  if (!FluxelTree::systemBuildVersion().empty())
    expected += "this.__cascorVersion = \"" + FluxelTree::systemBuildVersion() + "\";\n\n";
  // The blocks come in the order of defaultOrderForScriptKeys. The JSON definition is written as a
  // value and the others as functions. Keys without a script still get an empty function, so the
  // reader of the file sees which ones the node offers and with which arguments.
  expected +=
      "// The following line identifies the type of Cascor node that can use these scripts.\n"
      "this.__nodeClassId = \"org.cascor.test.scriptnode\";\n\n\n"
      "this.__constructor = function() {\nthis.a = 1;\n};   // end of function '__constructor'\n\n\n"
      "this.__json_nodeParams =\n[];   // end of '__json_nodeParams'\n\n\n"
      "this.onParamAction = function(env, params, activatedParam, actionInfo) {\n\n};   // end of function "
      "'onParamAction'\n\n\n"
      "this.onMouseDrag = function(env, params, event) {\nreturn true;\n};   // end of function 'onMouseDrag'\n\n\n"
      "this.renderNodeOutput = function(env, params, surface, inputTextures) {\n\n};   // end of function "
      "'renderNodeOutput'\n\n\n";
  EXPECT_EQ(node->makeSingleJSFromScripts(node->scripts()), expected);

  const std::string path = tempPath("export.js");
  Ref<foundation::Error> error;
  node->exportScriptsAsJSForViewController(nullptr, path, &error);
  ASSERT_FALSE(error);
  auto other = TestScriptNode::make({});
  // Importing into an empty node has to give equal scripts. The function heads, the closing
  // comments and the line breaks around each body must therefore be removed again, and the empty
  // functions must not come back as differing scripts.
  other->importScriptsAsJSForViewController(nullptr, path, &error);
  ASSERT_FALSE(error) << error->description();
  EXPECT_EQ(other->scripts(), node->scripts());
  std::filesystem::remove(path);
}

// The asset counts before and after are part of each case, because an import may extend the asset
// list but must not do so when it fails.
struct ImportCase {
  const char* text;
  size_t assetsBefore;
  int64_t errorCode;  // 0: imported
  size_t assetsAfter;
};

TEST(ScriptableNode, ImportsTheJavaScriptText) {
  // A missing class id is accepted. The property's name is matched without regard to case, its
  // value exactly, so 'ORG.' is refused. The required number of assets is a minimum: 1 grows to 3,
  // while 5 stays 5.
  const ImportCase cases[] = {
      {"this.onMouseDrag = function(env, params, event) {\nreturn 1;\n};", 1, 0, 1},
      {"this.__NODECLASSID = \"org.cascor.test.scriptnode\";\nthis.onMouseDrag = function() {\nreturn 1;\n};", 1, 0, 1},
      {"this.__nodeClassId = \"ORG.cascor.test.scriptnode\";\nthis.onMouseDrag = function() {\nreturn 1;\n};", 1,
       138100, 1},
      {"this.__requiredMinNumberOfAssets = 3;\nthis.onMouseDrag = function() {\nreturn 1;\n};", 1, 0, 3},
      {"this.__requiredMinNumberOfAssets = 3;\nthis.onMouseDrag = function() {\nreturn 1;\n};", 5, 0, 5},
      // A later class id that differs leaves everything unchanged, the assets too.
      {"this.__requiredMinNumberOfAssets = 9;\nthis.__nodeClassId = \"other\";", 1, 138100, 1},
  };
  for (const ImportCase& c : cases) {
    Array assets(c.assetsBefore, Value("x"));
    // None of the imported texts has an interface definition. After a good import the old one must
    // be gone, since the import replaces the whole set; after a refused one its parameter must
    // still be there.
    auto node = TestScriptNode::make({{"__json_nodeParams", Value("[{\"type\": \"float\"}]")},
                                      {"onMouseDrag", Value("return 0;")}},
                                     &assets);
    const std::string path = tempPath("import.js");
    ASSERT_TRUE(foundation::FileIO::writeFile(path, c.text, foundation::FileIO::WriteMode::Atomic, nullptr));
    Ref<foundation::Error> error;
    node->importScriptsAsJSForViewController(nullptr, path, &error);
    if (c.errorCode) {
      ASSERT_TRUE(error) << c.text;
      EXPECT_EQ(error->code(), c.errorCode) << c.text;
      // The script and the parameter are both checked after a refusal, so an import that stops
      // halfway would be noticed.
      EXPECT_EQ(node->scriptForKey("onMouseDrag"), "return 0;") << c.text;
      EXPECT_EQ(node->parameterCount(), 1) << c.text;
    } else {
      EXPECT_FALSE(error) << c.text;
      EXPECT_EQ(node->scriptForKey("onMouseDrag"), "return 1;") << c.text;
      EXPECT_EQ(node->scriptForKey("__json_nodeParams"), "") << c.text;
    }
    EXPECT_EQ(node->embeddedAssets().size(), c.assetsAfter) << c.text;
    std::filesystem::remove(path);
  }
  auto node = TestScriptNode::make({});
  Ref<foundation::Error> error;
  // No file was written under this name, so reading fails and the caller must learn of it through
  // the error.
  node->importPresetForViewController(nullptr, tempPath("missing.tvu"), &error);
  EXPECT_TRUE(error);
}

TEST(ScriptableNode, PresetsAndPackages) {
  Array assets{Value("a"), Value("b")};
  auto node = TestScriptNode::make({{"onMouseDrag", Value("return 2;")}}, &assets);
  node->setEmbeddedAssetNames({{1, "second"}});
  {
    LogCapture log;
    // Without a registry the question is answered with false and a log line, so the scripts tab
    // can ask at any time.
    EXPECT_FALSE(node->presetExistsForViewController(nullptr, "Mine", ""));
    EXPECT_TRUE(log.contains("** no plug-in registry"));
  }
  FakeRegistry registry;
  // The registry is a local object and the class keeps a plain pointer to it, so the pointer is
  // cleared again below, before the object goes away.
  FluxelScriptPluginRegistry::setShared(&registry);
  node->savePresetForViewController(nullptr, "My Preset", "");
  ASSERT_EQ(registry.ids.size(), 1u);
  EXPECT_NE(registry.ids[0].find(".user."), std::string::npos) << registry.ids[0];
  // The registry knows just the package id, so this passes only if the check turns 'My Preset'
  // into the same id as saving did.
  EXPECT_TRUE(node->presetExistsForViewController(nullptr, "My Preset", ""));
  FluxelScriptPluginRegistry::setShared(nullptr);
  // The preset's name has capitals and a blank, which must have been converted or dropped: the id
  // may hold lower-case letters, digits, dots, underscores and hyphens.
  for (char c : registry.ids[0])
    EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') << c;

  const std::string path = tempPath("package.tvu");
  Ref<foundation::Error> error;
  node->exportPresetForViewController(nullptr, path, &error);
  ASSERT_FALSE(error) << error->description();
  auto other = TestScriptNode::make({});
  // The names travel in the package with the scripts and assets, so 'second' must be found at
  // index 1 again in a node that had none.
  other->importPresetForViewController(nullptr, path, &error);
  ASSERT_FALSE(error) << error->description();
  EXPECT_EQ(other->scriptForKey("onMouseDrag"), "return 2;");
  EXPECT_EQ(other->indexOfEmbeddedAssetWithName("second"), 1);
  std::filesystem::remove(path);

  // A node made from a package gets its parameters and asset names.
  auto plugin = orvkit::OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      "org.cascor.test.pkg", "Pkg", "", "TestScriptNode",
      Dictionary{{"__json_nodeParams", Value("[{\"type\": \"float\"}, {\"type\": \"color\"}]")}}, assets,
      {"", "named"});
  auto made = FluxelNode::makeWithDesignatedInit<TestScriptNode>("Made", kFluxelNodeType_ImageGenerator);
  // The package lists its names by position and the node keeps them by index, so the second entry
  // becomes the name of asset 1.
  made->installScriptsAssetsAndNames(plugin->scripts(), &plugin->assets(), plugin->assetNames());
  EXPECT_EQ(made->parameterCount(), 2);
  EXPECT_EQ(made->indexOfEmbeddedAssetWithName("named"), 1);
}

}  // namespace

namespace {

// Replaces the list of keys with the drawing and mouse events. Compiling is inherited, so these
// scripts get their event arguments from the same code as the other test nodes.
class OSCTestNode : public TestScriptNode {
 public:
  using TestScriptNode::TestScriptNode;
  std::vector<std::string> defaultOrderForScriptKeys() const override {
    return {kFluxelScriptKey_NodeConstructor, kFluxelScriptKey_NodeParamsJSONDef, kFluxelScriptKey_RenderOSC,
            kFluxelScriptKey_OnMouseDown,     kFluxelScriptKey_OnMouseDrag,       kFluxelScriptKey_OnMouseUp};
  }
  // A separate make is needed because the inherited one is static and would build a TestScriptNode
  // with the wrong keys.
  static Ref<OSCTestNode> make(const Dictionary& scripts) {
    auto node = makeWithDesignatedInit<OSCTestNode>("OSC", kFluxelNodeType_ImageGenerator);
    node->installScriptsAndAssets(scripts, nullptr);
    return node;
  }
};

// Image size and transform are fixed, so the numbers scripts see can be worked out by hand, and
// redraw requests are counted instead of carried out.
class FakeViewer : public foundation::Object, public FluxelOSCController {
 public:
  FluxelSize imageKRSize() const override { return {640, 480}; }
  std::optional<FluxelOSCTransform> imageToViewKRTransform() const override {
    // Row by row this doubles a point and then moves it by 10 and 20. Image point (1, 1) becomes
    // (12, 22) in the view, and element 3 of the list is the x shift of 10.
    return FluxelOSCTransform{2, 0, 0, 10, 0, 2, 0, 20, 0, 0, 1, 0, 0, 0, 0, 1};
  }
  void oscSetNeedsDisplay(bool) override { ++redraws; }
  int redraws = 0;
};

struct DragCase {
  const char* script;
  size_t reRenders;
};

TEST(ScriptableNode, OnScreenControls) {
  FakeViewer viewer;
  // This counts the requests to render the picture again, told apart by the key in the
  // notification. The viewer's own counter is for redrawing the controls on top of it.
  size_t redraws = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      FluxelParameterValueChangedNotification, nullptr, [&](const foundation::Notification& n) {
        if (n.userInfo.contains("scriptDataWasModified")) ++redraws;
      });
  {
    auto node = OSCTestNode::make({});
    // Even without a click script the controls are redrawn once, while the picture is left alone.
    node->mouseDownAtImagePositionController({1, 2}, &viewer);
    EXPECT_EQ(viewer.redraws, 1);
    EXPECT_EQ(redraws, 0u);
  }
  // For events a script has to return true itself to get a new render. Returning nothing gives
  // none, the opposite of a parameter action, because a drag runs the script again and again.
  const DragCase cases[] = {
      {"return true;", 1}, {"return false;", 0}, {"var a;", 0}, {"return {a: 1};", 0}};
  for (const DragCase& c : cases) {
    redraws = 0;
    auto node = OSCTestNode::make({{"onMouseDrag", Value(c.script)}});
    node->mouseDraggedAtImagePositionController({3, 4}, &viewer);
    EXPECT_EQ(redraws, c.reRenders) << c.script;
  }
  // The click script stores its event in 'this' for the test after it, and records what a mouse
  // event offers. Converting a point needs two real numbers, so a missing y or a NaN gives
  // undefined and no wrong position.
  auto node = OSCTestNode::make(
      {{"onMouseClick",
        Value("this.e = event; this.seen = [event.type, event.imageX, event.imageY, event.imageWidth, "
              "typeof event.viewSurface, typeof event.convertImagePointToView(1), "
              "typeof event.convertImagePointToView(NaN, 1), event.convertImagePointToView(1, 1).x, "
              "event.imageToViewTransform[3]];")},
       {"onMouseRelease", Value("try { return this.e.imageX; } catch (e) { return String(e); }")},
       {"renderOnScreenVideoControls", Value("return [event.type, event.imageX, event.viewSurface.width];")}});
  node->mouseDownAtImagePositionController({5, 6}, &viewer);
  // A click has no surface to draw on, so viewSurface is undefined. The 12 is 2 * 1 + 10 from the
  // viewer's transform.
  EXPECT_EQ(node->jsThisSnapshot()["seen"],
            Value(Array{"onMouseClick", 5.0, 6.0, 640.0, "undefined", "undefined", "undefined", 12.0, 10.0}));
  Value kept;
  // The stored event belonged to the click, which is over. Touching it throws, and the script
  // returns the text of that exception, so an event can't be used beyond the call it was made for.
  EXPECT_TRUE(node->runEventScriptForKey("onMouseRelease", {0, 0}, &viewer, &kept));
  EXPECT_NE(kept.string().find("object is no longer valid"), std::string::npos);

  FakeScriptTab tab;
  node->setScriptTabDisplay(&tab);
  KRSurfaceRef surface = KRSurfaceCreate(8, 4, 1, nullptr);
  // Drawing the controls does supply a surface, 8 wide, but no mouse position, so imageX reads 0.
  // What the script returns appears in the tab as JSON text.
  node->renderOSCInSurfaceController(surface, &viewer);
  KRSurfaceRelease(surface);
  ASSERT_EQ(tab.results.size(), 1u);
  EXPECT_EQ(tab.results[0], "[\"renderOnScreenVideoControls\",0.0,8.0]");
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace

namespace {

// Keeps what the node hands over and gives it back through the same interface. A test can
// therefore edit texts or selected as a user would, and loads tells how often the view was built.
class FakeScriptsTab : public foundation::Object, public FluxelScriptViewControllerInterface {
 public:
  void setDelegate(FluxelScriptableBufNode* node) override { delegate = node; }
  void setScripts(const Dictionary& s) override { texts = s; }
  void setSortedScriptKeys(const std::vector<std::string>& keys) override { sorted = keys; }
  void setSelectedScriptKey(const std::optional<std::string>& key) override { selected = key; }
  void loadView() override { ++loads; }
  Dictionary scripts() const override { return texts; }
  std::optional<std::string> selectedScriptKey() const override { return selected; }
  void displayErrorString(const std::string& text) override { errors.push_back(text); }
  void displayScriptResultString(const std::string& text) override { results.push_back(text); }
  FluxelScriptableBufNode* delegate = nullptr;
  Dictionary texts;
  std::vector<std::string> sorted, errors, results;
  std::optional<std::string> selected;
  int loads = 0;
};

class FakeAssetsTab : public foundation::Object, public FluxelCapsuleContentsViewControllerInterface {
 public:
  void setDelegate(FluxelScriptableBufNode* node) override { delegate = node; }
  void setCanEditCascorsDirectly(bool can) override { canEdit = can; }
  void reloadContents() override {}
  FluxelScriptableBufNode* delegate = nullptr;
  bool canEdit = true;
};

TEST(ScriptableNode, TabModels) {
  // The two built-in keys get readable titles. For other keys the answer is nullopt, so the caller
  // can tell that there is no special title.
  EXPECT_EQ(FluxelScriptableBufNode::displayNameForScriptWithKey("__constructor"), std::string("constructor"));
  EXPECT_EQ(FluxelScriptableBufNode::displayNameForScriptWithKey("__json_nodeParams"),
            std::string("node interface definition (JSON)"));
  EXPECT_EQ(FluxelScriptableBufNode::displayNameForScriptWithKey("onParamAction"), std::nullopt);

  auto node = TestScriptNode::make({{"onMouseDrag", Value("sys.trace('drawn'); null.x;")}});
  EXPECT_EQ(node->numberOfTabbedInfoViews(), 2);
  // Tabs count from 1. The failed attempt must not be remembered, because the same call has to
  // work once makers are registered.
  EXPECT_FALSE(node->infoViewControllerForTabAtIndex(1));  // headless: no makers

  auto& factory = FluxelScriptTabControllerFactory::shared();
  factory.registerMaker(FluxelScriptTabControllerFactory::kScriptViewController,
                        [] { return foundation::make<FakeScriptsTab>(); });
  factory.registerMaker(FluxelScriptTabControllerFactory::kAssetsViewController,
                        [] { return foundation::make<FakeAssetsTab>(); });
  Ref<foundation::Object> tabObject = node->infoViewControllerForTabAtIndex(1);
  // A plain pointer to look inside. tabObject keeps the controller alive for the rest of the test,
  // even after the node is told that its views go away.
  auto* tab = dynamic_cast<FakeScriptsTab*>(tabObject.get());
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->delegate, node.get());
  EXPECT_EQ(tab->selected, std::string("__constructor"));
  EXPECT_EQ(tab->loads, 1);
  // The second request returns the same controller and does not load the view again, so text being
  // edited there isn't lost.
  EXPECT_EQ(node->infoViewControllerForTabAtIndex(1).get(), tabObject.get());
  EXPECT_EQ(tab->loads, 1);
  auto* assets = dynamic_cast<FakeAssetsTab*>(node->infoViewControllerForTabAtIndex(2).get());
  ASSERT_TRUE(assets);
  EXPECT_TRUE(assets->canEdit);
  EXPECT_FALSE(node->infoViewControllerForTabAtIndex(3));

  // A render copy's trace line and error reach the tab on the main thread.
  foundation::runIdleWork();
  node->setTag(777);
  // The tab belongs to the source node while the copy runs the script on the other thread. Its
  // messages have to find their way back to the source.
  auto copy = Ref<TestScriptNode>(static_cast<TestScriptNode*>(node->copy().get()));
  std::thread render([&] {
    for (int i = 0; i < 3; ++i) copy->runScriptForKey("onMouseDrag", {Value()}, nullptr);
  });
  render.join();
  EXPECT_TRUE(tab->results.empty());
  // Each run traces before it fails, so the trace line arrives although the script ends in an
  // error. Three failures still show one error, as they do for runs on the main thread.
  foundation::runIdleWork();
  ASSERT_FALSE(tab->results.empty());
  EXPECT_EQ(tab->results[0], "[node render:] drawn");
  EXPECT_EQ(tab->errors.size(), 1u);

  // Saving from the tab.
  std::vector<Dictionary> posted;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      FluxelParameterValueChangedNotification, nullptr,
      [&](const foundation::Notification& n) { posted.push_back(n.userInfo); });
  // Stands for a user's edit: the text changes in the tab first, and the node fetches texts and
  // selected key from there when it is told about the save.
  tab->texts.set("onMouseDrag", Value("return 3;"));
  tab->selected = "onMouseDrag";
  node->scriptWasSavedInViewController(tab);
  EXPECT_EQ(node->scriptForKey("onMouseDrag"), "return 3;");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["scriptKey"], Value("onMouseDrag"));
  EXPECT_EQ(posted[0]["nodeName"], Value("Scripted"));
  tab->selected.reset();
  node->scriptWasSavedInViewController(tab);
  // Without a selected key the notification still has the entry, with an empty text, so observers
  // needn't check whether it is there.
  EXPECT_EQ(posted.back()["scriptKey"], Value(""));
  foundation::NotificationCenter::defaultCenter().removeObserver(token);

  node->willRemoveTabbedInfoViewsFromView();
  // The factory is shared, so the makers are taken out again and later tests are back in the state
  // without views.
  factory.registerMaker(FluxelScriptTabControllerFactory::kScriptViewController, nullptr);
  factory.registerMaker(FluxelScriptTabControllerFactory::kAssetsViewController, nullptr);
}

// Pass plans copy nodes on the rendering thread while the main thread runs
// scripts of the source node.
TEST(ScriptableNode, CopiesOnTheRenderThreadWhileTheMainThreadRunsScripts) {
  // The array grows with each drag, so a copy taken in the middle of a push would meet it half
  // changed. The scripts return false to keep notifications and new revisions out of the loop.
  auto node = TestScriptNode::make({{"__constructor", Value("this.n = 0; this.items = [1, 2, 3];")},
                                    {"__json_nodeParams", Value("[{\"type\": \"button\"}]")},
                                    {"onParamAction", Value("this.n++; return false;")},
                                    {"onMouseDrag", Value("this.n += 2; this.items.push(this.n); return false;")}});
  // The main thread reads this flag while the other sets it, so it is atomic. It keeps scripts
  // running for as long as copies are being made.
  std::atomic<bool> done{false};
  std::thread render([&] {
    for (int i = 0; i < 1000; ++i) {
      Ref<FluxelNode> copy = node->copy();
      ASSERT_TRUE(copy);
    }
    done = true;
  });
  int runs = 0;
  while (!done) {
    node->mouseDraggedAtImagePositionController({1, 1}, nullptr);
    node->runParamActionScriptForParamAtIndex(0, nullptr);
    ++runs;
  }
  render.join();
  // If the copies were finished before the first script ran, nothing would have overlapped and the
  // test would prove nothing.
  EXPECT_GT(runs, 0);
  // Work queued by the scripts is run here, while the node still exists.
  foundation::runIdleWork();
}

}  // namespace
