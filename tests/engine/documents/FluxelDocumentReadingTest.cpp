/*
 * Builds small effect trees, writes them with FluxelDocument and reads them back, checking that
 * nodes, ports, values and settings survive the trip. Other tests read a stored legacy document,
 * or open written bytes in an ArchiveEditor, change entries and read the result. ChainTree
 * supplies the linked tree that several of them share, and write() turns a tree into the bytes to
 * be edited. Results are judged by the tree that comes back, by the error passed out, and by text
 * caught in a LogCapture, which has to exist before the read whose messages it should catch.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DocumentTestSupport.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"

using foundation::Ref;
using foundation::Value;

namespace {

// The environment variable overrides the directory compiled in. A file that cannot be opened gives
// an empty string and no failure here, so the caller sees it as a document that does not read.
// Binary mode keeps the bytes free of line-end translation.
std::string readFixture(const std::string& name) {
  const char* dir = std::getenv("CASCOR_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : CASCOR_DOCUMENTS_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A failed write collapses to an empty string, and its error is dropped. A test that depends on
// good bytes has to check for that itself.
std::string write(FluxelTree& tree) { return FluxelDocument::dotCascorXMLDataRepresentation(tree).value_or(""); }

// Root <- a (DocParamNode) <- b (UpgradeNode) <- source; a's second output drives c's "Alpha".
struct ChainTree {
  // The argument true gives the tree its source node up front, at index 0. With the three nodes
  // added below, the tree holds four.
  Ref<FluxelTree> tree = FluxelTree::create(true);
  Ref<DocParamNode> a = DocParamNode::make("a");
  Ref<UpgradeNode> b = UpgradeNode::make("b");
  Ref<RenameNode> c = RenameNode::make("c");
  ChainTree() {
    // The casts give the braced list a single element type, since the three references hold
    // different node classes.
    for (FluxelNode* n : {static_cast<FluxelNode*>(a.get()), static_cast<FluxelNode*>(b.get()),
                          static_cast<FluxelNode*>(c.get())})
      tree->addNode(n);
    // Index 0 is still the source node, because a, b and c were added after it.
    b->connectInputAtIndexToNodeOutputIndex(0, tree->allNodes()[0].get(), 0);
    a->connectInputAtIndexToNodeOutputIndex(0, b.get(), 0);
    // The arguments run parameter, node, output: c's parameter 0 takes its value from a's output
    // 1, so parameter inputs are covered as well as node inputs.
    c->connectParameterAtIndexToNodeOutputIndex(0, a.get(), 1);
    tree->rootInput()->connectToOutput(a->outputs()[0].get());
  }
};

}  // namespace

// Sets fields on the tree, on node a and its parameters, and on b's input, then looks for the same
// values in a second tree built from the written bytes. A field added to the format needs both a
// setter in the first half and a check in the second.
TEST_F(DocumentTest, RoundTripKeepsNodesConnectionsValuesAndSettings) {
  ChainTree t;
  t.tree->setName("Effect");
  t.tree->setAuthorString(std::string("me"));
  t.tree->setPublishedInterfaceBindingForKey(std::string("slider1"), "Amount");
  t.tree->setLiveOutput(t.a->outputs()[1].get());
  t.tree->setGlobalScaleFactor(1.5);
  t.tree->setCenterPoint({10, 20});
  auto& p = t.a->parameters();
  // 1.5 has an exact binary form and lies between the parameter's limits of 0 and 2, so it can be
  // compared for equality after the trip.
  p[0]->setFloatValue(1.5f);
  p[1]->setBoolValue(true);
  p[2]->setIndexOfSelectedItem(2);
  p[3]->setStringValue(std::string("two\nlines"));
  p[3]->setTextParameterFlags(0);
  p[5]->setRGBAValue({0.1, 0.2, 0.3, 0.4});
  p[6]->setStringValue(std::string("slider2"));
  p[5]->setRequiredHostPropertiesForVisibility({"hasAlpha"});
  t.a->extra = 42;
  t.a->setAuxDataObjectForKey(Value("v"), "k");
  t.a->setBypassed(true);
  t.a->setTag(5000);
  t.a->setCenterPoint({120.5, 40});
  t.a->setScaleFactor(2);
  t.a->setNodeAppearanceFlags(5);
  // The note and its position belong to b's input 0, not to the node, and are read back from that
  // port below.
  t.b->setConnectorNoteForInputAtIndex(std::string("note"), 0);
  t.b->setConnectorNotePositionForInputAtIndex(0.25, 0);

  Ref<FluxelTree> read = roundTrip(*t.tree);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->allNodes().size(), 4u);
  // The lookup is by name, so the names must stay distinct. A cast that succeeds shows that the
  // archive restored the concrete class and not just a plain node.
  auto* a = dynamic_cast<DocParamNode*>(nodeNamed(*read, "a"));
  auto* b = dynamic_cast<UpgradeNode*>(nodeNamed(*read, "b"));
  auto* c = dynamic_cast<RenameNode*>(nodeNamed(*read, "c"));
  auto* source = dynamic_cast<FluxelTextureSourceNode*>(nodeNamed(*read, "Input"));
  // This has to be an ASSERT, because the checks that follow dereference all four pointers.
  ASSERT_TRUE(a && b && c && source);
  EXPECT_EQ(read->name(), "Effect");
  EXPECT_EQ(read->authorString(), "me");
  EXPECT_EQ(read->publishedInterface(), t.tree->publishedInterface());
  EXPECT_EQ(read->globalScaleFactor(), 1.5);
  EXPECT_EQ(read->centerPoint(), (FluxelPoint{10, 20}));
  EXPECT_EQ(read->revisionID(), 1u);  // read as 0
  // Connections, and each port's owner.
  EXPECT_EQ(read->rootInput()->connectedOutput(), a->outputs()[0].get());
  EXPECT_EQ(read->rootInput()->owner(), read.get());
  // These checks compare addresses. The object reached through a connection must be the very one
  // the tree lists; an equal copy would fail.
  EXPECT_EQ(a->inputs()[0]->connectedNode(), b);
  EXPECT_EQ(b->inputs()[0]->connectedNode(), source);
  EXPECT_EQ(c->parameters()[0]->input()->connectedOutput(), a->outputs()[1].get());
  EXPECT_EQ(c->parameters()[0]->input()->owner(), c->parameters()[0].get());
  EXPECT_EQ(a->outputs()[1]->ownerNode(), a);
  EXPECT_EQ(a->outputs()[1]->index(), 1);
  EXPECT_EQ(read->liveOutput(), a->outputs()[1].get());
  EXPECT_EQ(b->inputs()[0]->connectorNote().value_or(""), "note");
  EXPECT_EQ(b->inputs()[0]->connectorNotePosition(), 0.25);
  // Values of every parameter type.
  auto& q = a->parameters();
  ASSERT_EQ(q.size(), 8u);
  EXPECT_EQ(q[0]->floatValue(), 1.5f);
  EXPECT_EQ(q[0]->minValue(), 0);
  EXPECT_EQ(q[0]->maxValue(), 2);
  EXPECT_TRUE(q[1]->boolValue());
  EXPECT_EQ(q[2]->items(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(q[2]->indexOfSelectedItem(), 2);
  EXPECT_EQ(q[3]->stringValue(), "two\nlines");
  EXPECT_FALSE(q[3]->allowsMultilineText());
  EXPECT_EQ(q[4]->acceptedFileTypes(), (std::vector<std::string>{"png", "tiff"}));
  // The colour was set in double precision but comes back through float: 0.1 returns as
  // double(0.1f), about 0.1000000015, so comparing with plain 0.1 would fail.
  EXPECT_EQ(q[5]->rgbaValue(), (FluxelRGBA{double(0.1f), double(0.2f), double(0.3f), double(0.4f)}));
  EXPECT_EQ(q[5]->requiredHostPropertiesForVisibility(), (std::set<std::string>{"hasAlpha"}));
  EXPECT_EQ(q[6]->stringValue(), "slider2");
  EXPECT_EQ(q[7]->paramType(), kFluxelParameterType_Custom);
  for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i]->owner(), a) << i;
  // The class's default value and text come back, though documents do not carry them.
  EXPECT_EQ(q[0]->defaultValue(), 0.5);
  EXPECT_EQ(q[3]->defaultText(), "hello");
  // Node fields, including the class's own.
  EXPECT_EQ(a->extra, 42);
  ASSERT_TRUE(a->auxDataForKey("k"));
  EXPECT_EQ(*a->auxDataForKey("k"), Value("v"));
  EXPECT_TRUE(a->isBypassed());
  EXPECT_EQ(a->tag(), 5000);
  EXPECT_EQ(a->centerPoint(), (FluxelPoint{120.5, 40}));
  EXPECT_EQ(a->scaleFactor(), 2);
  EXPECT_EQ(a->nodeAppearanceFlags(), 5u);
  EXPECT_EQ(a->owner(), read.get());
  EXPECT_EQ(source->indexOfSourceImage(), 1);
  EXPECT_TRUE(read->imageIsActive(1));
}

// Two values that do not survive the trip. The mask "b" is gone after reading, and a node saved
// with tag 0 comes back with a tag of 4096 or more.
TEST_F(DocumentTest, ChannelMaskIsNotStoredAndTagZeroGetsAFreshTag) {
  ChainTree t;
  t.tree->setOutputChannelMask(std::string("b"));
  t.b->setTag(0);
  Ref<FluxelTree> read = roundTrip(*t.tree);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->outputChannelMask());
  EXPECT_GE(nodeNamed(*read, "b")->tag(), 4096);
}

// Reads a stored document in an older form. The checks cover keys under former names, values that
// are absent and fall back to defaults, and parameters whose type has to be worked out from the
// keys present.
TEST_F(DocumentTest, LegacyDocumentReadsWithDefaultsConversionsAndAliases) {
  // The capture starts before the read, so that the parameter count message checked near the end
  // is caught.
  foundation::LogCapture log;
  Ref<foundation::Error> error;
  Ref<FluxelTree> tree = FluxelDocument::treeFromDotCascorXMLData(readFixture("legacy-document.cascor"), nullptr, &error);
  ASSERT_TRUE(tree) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(tree->name(), "Legacy");
  EXPECT_EQ(tree->authorString(), "An Author");            // legacy keys
  EXPECT_EQ(tree->descriptionString(), "An older effect");
  EXPECT_EQ(tree->centerPoint(), (FluxelPoint{80, 20}));    // neither centre nor origin
  EXPECT_EQ(tree->globalScaleFactor(), 1.0);
  auto* source = nodeNamed(*tree, "Input");
  auto* node = dynamic_cast<DocParamNode*>(nodeNamed(*tree, "params"));
  ASSERT_TRUE(source && node);
  EXPECT_EQ(source->centerPoint(), (FluxelPoint{300, 300}));  // origin point plus the box offset
  EXPECT_EQ(node->centerPoint(), (FluxelPoint{100, 50}));
  EXPECT_GE(node->tag(), 4096);  // no tag in the document
  EXPECT_EQ(node->connectionType(), 0u);
  EXPECT_EQ(node->scaleFactor(), 1.0);
  EXPECT_TRUE(node->isBypassed());
  EXPECT_EQ(tree->rootInput()->connectedNode(), node);
  EXPECT_EQ(node->inputs()[0]->connectedNode(), source);
  auto& p = node->parameters();
  ASSERT_EQ(p.size(), 8u);  // seven in the document, the eighth from the class
  EXPECT_EQ(p[0]->paramType(), kFluxelParameterType_Float);  // no type
  EXPECT_EQ(p[0]->floatValue(), 1.25f);
  // The stored selection 7 is outside the three items, whose indexes run from 0 to 2, and the
  // reader falls back to the first item.
  EXPECT_EQ(p[2]->indexOfSelectedItem(), 0);  // item 7 of 3
  EXPECT_EQ(p[3]->paramType(), kFluxelParameterType_Text);
  EXPECT_TRUE(p[3]->allowsMultilineText());  // from "allowsMultilineText"
  EXPECT_EQ(p[4]->paramType(), kFluxelParameterType_Custom);  // file selector without file types
  EXPECT_EQ(p[5]->paramType(), kFluxelParameterType_Custom);  // text without text
  EXPECT_EQ(p[6]->paramType(), kFluxelParameterType_NamedHostValue);
  // The fallback differs from the expected text, so a string that is absent fails here and cannot
  // pass for the expected one.
  EXPECT_EQ(p[6]->storedString().value_or("none"), "");
  EXPECT_EQ(p[7]->name(), "Curve");
  EXPECT_TRUE(log.contains("node 'params' has 7 params, its class makes 8"));
  // The DOCTYPE line changes nothing.
  std::string withoutDoctype = FluxelDocument::dataByCuttingDoctype(readFixture("legacy-document.cascor"));
  EXPECT_EQ(withoutDoctype.find("<!DOCTYPE"), std::string::npos);
  EXPECT_TRUE(FluxelDocument::treeFromDotCascorXMLData(withoutDoctype, nullptr, nullptr));
  // The registry answers one class name with another, which lets a document that carries the first
  // name be decoded by the second class.
  EXPECT_EQ(foundation::ArchiveClassRegistry::shared().resolve("FluxelBufNode_2DMax"), "FluxelBufNode_2DMinMax");
}

// The cut runs from the opening of the declaration through its closing bracket and joins what is
// left, so "a" and "b" become "ab". Without a closing bracket, or without a declaration, the text
// comes back unchanged.
TEST_F(DocumentTest, DoctypeIsCutOnlyWhenItIsClosed) {
  EXPECT_EQ(FluxelDocument::dataByCuttingDoctype("a<!DOCTYPE x>b"), "ab");
  EXPECT_EQ(FluxelDocument::dataByCuttingDoctype("a<!DOCTYPE x"), "a<!DOCTYPE x");
  EXPECT_EQ(FluxelDocument::dataByCuttingDoctype("abc"), "abc");
}

// A class may correct parameter names after its node is decoded, but the names are applied by
// position, so this depends on the counts agreeing. The first read has two parameters for two
// names; the second has one and keeps what was stored.
TEST_F(DocumentTest, ParametersAreRenamedFromTheirClassAfterReading) {
  auto tree = FluxelTree::create(false);
  auto node = RenameNode::make("ren");
  tree->addNode(node.get());
  node->parameters()[0]->setName("old alpha");
  node->parameters()[1]->setName("old beta");
  auto upgrade = UpgradeNode::make("up");
  tree->addNode(upgrade.get());
  // Leaves one parameter in the document. The class makes two, so finding two after the read shows
  // that the class's own upgrade step ran.
  upgrade->setParameters({upgrade->parameters()[0]});  // as written before "Effect opacity"
  {
    // The inner scope ends this capture before the second begins, so the mismatch provoked later
    // cannot be confused with the clean first read.
    foundation::LogCapture log;
    Ref<FluxelTree> read = roundTrip(*tree);
    ASSERT_TRUE(read);
    EXPECT_EQ(nodeNamed(*read, "ren")->parameters()[0]->name(), "Alpha");
    EXPECT_EQ(nodeNamed(*read, "ren")->parameters()[1]->name(), "Beta");
    auto& up = nodeNamed(*read, "up")->parameters();
    ASSERT_EQ(up.size(), 2u);  // upgraded by the class after the base decode
    EXPECT_EQ(up[1]->name(), "Effect opacity");
    EXPECT_FALSE(log.contains("mismatch"));
  }
  // Now one parameter meets two names. The reader logs the mismatch and skips the rename, which is
  // why "old alpha" is still there at the end.
  node->setParameters({node->parameters()[0]});
  foundation::LogCapture log;
  Ref<FluxelTree> read = roundTrip(*tree);
  ASSERT_TRUE(read);
  EXPECT_TRUE(log.contains("Cascor unarchive: param count mismatch during rename on load ('ren', has 1 params, "
                           "names count 2)"));
  EXPECT_EQ(nodeNamed(*read, "ren")->parameters()[0]->name(), "old alpha");  // names kept
}

TEST_F(DocumentTest, MissingTreeKeysGiveTheDefaultTree) {
  // This tree is written without nodes, so the "Input" node found after the read can only have
  // come from the default setup.
  ArchiveEditor doc(write(*FluxelTree::create(false)));
  // topRef gives the reference of the root object and entry its archived dictionary; removing the
  // key there leaves the rest of the archive intact.
  doc.entry(doc.topRef()).remove("FluxelTree::allNodes");
  foundation::LogCapture log;
  Ref<FluxelTree> read = FluxelDocument::treeFromDotCascorXMLData(doc.bytes(), nullptr, nullptr);
  ASSERT_TRUE(read);
  EXPECT_TRUE(log.contains("*** -[FluxelTree initWithCoder:]: archiver keys missing (name '')"));
  ASSERT_EQ(read->allNodes().size(), 1u);
  EXPECT_EQ(read->allNodes()[0]->name(), "Input");
  EXPECT_EQ(read->rootInput()->connectedNode(), read->allNodes()[0].get());
}

// Spoilt documents: each gives no tree and an error, never a crash.
TEST_F(DocumentTest, MalformedDocumentsAreRefused) {
  ChainTree t;
  const std::string good = write(*t.tree);
  ASSERT_FALSE(good.empty());
  // The probe is opened just to look up references. They stay valid in the cases below because
  // every editor there starts from the same bytes.
  ArchiveEditor probe(good);
  const int64_t treeRef = probe.topRef();
  const std::vector<int64_t> nodes = probe.members(treeRef, "FluxelTree::allNodes");
  const int64_t aRef = probe.entryWithText("FluxelNode::name", "a");
  const int64_t bRef = probe.entryWithText("FluxelNode::name", "b");
  const int64_t aOut = probe.members(aRef, "FluxelNode::outputPorts")[0];
  const int64_t bIn = probe.members(bRef, "FluxelNode::inputPorts")[0];

  // The text names the failing case in the test output; the function edits a parsed archive in
  // place.
  struct Case {
    const char* what;
    std::function<void(ArchiveEditor&)> spoil;
  };
  // The functions capture the references above by reference, so the table must not outlive this
  // test body.
  const std::vector<Case> cases = {
      {"cycle: b fed by a, which b feeds", [&](ArchiveEditor& d) {
         // a already takes its input from b. Pointing b's input at a's output closes the loop a,
         // b, a.
         d.entry(bIn).set("FluxelInput::connectedOutput", ArchiveEditor::uid(aOut));
       }},
      {"a port held by two nodes", [&](ArchiveEditor& d) {
         // b's key is given the reference of a's port array, so the same output port is listed by
         // two nodes.
         d.entry(bRef).set("FluxelNode::outputPorts", d.entry(aRef)["FluxelNode::outputPorts"]);
       }},
      {"fewer inputs than the class makes", [&](ArchiveEditor& d) {
         // Node 0 is the source, whose input list is shorter than the one a's class makes.
         d.entry(aRef).set("FluxelNode::inputPorts", d.entry(nodes[0])["FluxelNode::inputPorts"]);
       }},
      {"reference out of range", [&](ArchiveEditor& d) {
         d.entry(aRef).set("FluxelNode::parameters", ArchiveEditor::uid(100000));
       }},
      {"parameters that are not an array", [&](ArchiveEditor& d) {
         d.entry(aRef).set("FluxelNode::parameters", d.entry(aRef)["FluxelNode::name"]);
       }},
      {"a node list holding a port", [&](ArchiveEditor& d) {
         // The list is an object of its own: refAt finds it from the tree's key, and NS.objects
         // holds its members. The one member left is an output port where a node is expected.
         d.entry(d.refAt(treeRef, "FluxelTree::allNodes")).set("NS.objects", foundation::Array{ArchiveEditor::uid(aOut)});
       }},
      {"an unknown class", [&](ArchiveEditor& d) {
         // A node's $class is a reference to a separate class record, and the name is changed
         // there. No delegate is passed in, so nobody offers a substitute.
         d.entry(d.ref(d.entry(aRef)["$class"])).set("$classname", Value("NoSuchNode"));
       }},
      {"no root object", [&](ArchiveEditor& d) { d.top().remove("FluxelTree"); }},
      {"a 32-bit key out of range", [&](ArchiveEditor& d) {
         // 1 shifted by 40 is 1099511627776, beyond 32 bits. The operand is widened first because
         // shifting a 32-bit int that far is undefined.
         d.entry(aRef).set("FluxelNode::nodeType", Value(int64_t(1) << 40));
       }},
  };
  for (const Case& c : cases) {
    // A new editor for each case keeps one case's damage out of the next.
    ArchiveEditor doc(good);
    c.spoil(doc);
    Ref<foundation::Error> error;
    EXPECT_FALSE(FluxelDocument::treeFromDotCascorXMLData(doc.bytes(), nullptr, &error)) << c.what;
    EXPECT_TRUE(error) << c.what;
  }
  // Cuts the good bytes at nothing, ten bytes, half, and 30 bytes short of the end, where the
  // closing tags are lost. The size_t casts give the list one type.
  for (size_t cut : {size_t(0), size_t(10), good.size() / 2, good.size() - 30}) {
    Ref<foundation::Error> error;
    EXPECT_FALSE(FluxelDocument::treeFromDotCascorXMLData(good.substr(0, cut), nullptr, &error)) << cut;
    EXPECT_TRUE(error) << cut;
  }
}

// Unlike the malformed documents, this one is still accepted: the dangling connection is removed
// with a log line and the rest is kept.
TEST_F(DocumentTest, ConnectionToAPortOutsideTheTreeIsDropped) {
  ChainTree t;
  ArchiveEditor doc(write(*t.tree));
  // Take b out of the node list; a still names b's output.
  const int64_t list = doc.refAt(doc.topRef(), "FluxelTree::allNodes");
  // b's entry stays in the archive and is still reachable from a's input. What changes is that the
  // tree's node list no longer names it.
  const int64_t bRef = doc.entryWithText("FluxelNode::name", "b");
  foundation::Array kept;
  for (const Value& m : doc.entry(list)["NS.objects"].array())
    if (ArchiveEditor::ref(m) != bRef) kept.push_back(m);
  doc.entry(list).set("NS.objects", kept);
  foundation::LogCapture log;
  Ref<FluxelTree> read = FluxelDocument::treeFromDotCascorXMLData(doc.bytes(), nullptr, nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->allNodes().size(), 3u);
  EXPECT_FALSE(nodeNamed(*read, "a")->inputs()[0]->isConnected());
  EXPECT_TRUE(log.contains("connections to ports outside the effect were dropped"));
}

// The same bytes are read under two extensions. "quorvane" accepts an archive with an ordinary
// root object, while "cascor" looks for the tree under its own top-level key and fails.
TEST_F(DocumentTest, LegacyExtensionReadsAPlainKeyedArchive) {
  ChainTree t;
  auto plain = foundation::KeyedArchiver::archivedDataWithRootObject(Value(Ref<foundation::Object>(t.tree)), nullptr);
  ASSERT_TRUE(plain);
  Ref<FluxelTree> read = FluxelDocument::treeFromDataWithExtension(*plain, "quorvane", nullptr, nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->allNodes().size(), 4u);
  Ref<foundation::Error> error;
  EXPECT_FALSE(FluxelDocument::treeFromDataWithExtension(*plain, "cascor", nullptr, &error));  // no "FluxelTree" key
  EXPECT_TRUE(error);
}

TEST_F(DocumentTest, DelegateNamesASubstituteForAnUnknownClass) {
  // Records the class name it was asked about and answers with a class that exists, so the test
  // can check both the question and the effect of the answer.
  struct Substitute : foundation::KeyedUnarchiverDelegate {
    std::optional<std::string> unarchiverCannotDecodeObjectOfClassNameOriginalClasses(
        foundation::KeyedUnarchiver&, const std::string& name, const std::vector<std::string>&) override {
      asked = name;
      return std::string("RenameNode");
    }
    std::string asked;
  } delegate;
  auto tree = FluxelTree::create(false);
  tree->addNode(RenameNode::make("ren").get());
  ArchiveEditor doc(write(*tree));
  const int64_t nodeRef = doc.members(doc.topRef(), "FluxelTree::allNodes")[0];
  // Only the name in the class record changes. The node's own keys are still those written by
  // RenameNode, so the substitute can decode them.
  doc.entry(ArchiveEditor::ref(doc.entry(nodeRef)["$class"])).set("$classname", Value("RetiredNode"));
  Ref<FluxelTree> read = FluxelDocument::treeFromDotCascorXMLData(doc.bytes(), &delegate, nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(delegate.asked, "RetiredNode");
  EXPECT_TRUE(dynamic_cast<RenameNode*>(read->allNodes()[0].get()));
}
