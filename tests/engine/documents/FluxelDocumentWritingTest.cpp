/*
 * Checks what FluxelDocument writes and what writing does to the tree. The output is compared as
 * text with a stored golden document, and as an archive through ArchiveEditor, key by key. Further
 * tests look at state on the tree that changes during a write, the channel mask and the
 * being-encoded flag, and require it to be back in place afterwards, on failure too. HookParameter
 * gives them a foothold in the middle of encoding, where it can observe that state or throw.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "DocumentTestSupport.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/Log.h"

using foundation::Ref;
using foundation::Value;

namespace {

// A missing file gives an empty string, so the golden comparison fails with a text difference and
// does not stop earlier.
std::string readTestData(const std::string& name) {
  const char* dir = std::getenv("CASCOR_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : CASCOR_DOCUMENTS_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A tree with one RenameNode on the root: the small document of the golden text.
Ref<FluxelTree> smallTree() {
  // The argument false leaves out the source node, so the node added below is at index 0, where
  // the tests look for it.
  auto tree = FluxelTree::create(false);
  tree->setName("G");
  auto node = RenameNode::make("ren");
  // The tag and the position are written to the document, so they are fixed here to keep the
  // golden text stable. The origin point test also relies on this centre.
  node->setTag(5000);
  node->setCenterPoint({100, 50});
  tree->addNode(node.get());
  tree->rootInput()->connectToOutput(node->outputs()[0].get());
  return tree;
}

// A parameter whose encoding runs a hook (to watch or to fail the write).
class HookParameter : public FluxelParameter {
 public:
  // The hook must hold a callable, since calling an empty std::function throws
  // std::bad_function_call.
  explicit HookParameter(std::function<void()> hook) : FluxelParameter("hook", nullptr), hook_(std::move(hook)) {}
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    // The hook runs before the base class encodes anything, so one that throws leaves this
    // parameter's keys unwritten.
    hook_();
    FluxelParameter::encodeWithCoder(coder);
  }

 private:
  std::function<void()> hook_;
};

}  // namespace

TEST_F(DocumentTest, SmallDocumentMatchesTheGoldenText) {
  auto bytes = FluxelDocument::dotCascorXMLDataRepresentation(*smallTree());
  ASSERT_TRUE(bytes);
  std::string text = *bytes;
  // The build version depends on the system running the test, so a placeholder stands for it in
  // the golden text. The surrounding tags keep the search from matching the same digits elsewhere.
  // Were the version absent, replace would receive npos and throw std::out_of_range, which fails
  // the test.
  const std::string version = "<string>" + FluxelTree::systemBuildVersion() + "</string>";
  text.replace(text.find(version), version.size(), "<string>@BUILD_VERSION@</string>");
  // Writes the new golden text, placeholder included, into the directory the variable names. The
  // temporary stream is closed at the end of this statement, so if that is also the test data
  // directory, the comparison below already reads the new file.
  if (const char* dir = std::getenv("CASCOR_UPDATE_GOLDEN")) std::ofstream(std::string(dir) + "/small-document.golden.xml") << text;
  EXPECT_EQ(text, readTestData("small-document.golden.xml"));
}

// Every key of the tables, with its kind; object keys are written in table
// order, so their fresh entries are numbered in that order.
TEST_F(DocumentTest, EntriesCarryEveryKeyWithItsKindInWriteOrder) {
  // Object: a fresh entry; Reference: an entry that may be written earlier.
  enum Kind { Object, Reference, Conditional, Integer, Boolean, Real, Point };
  // One expected key and the form its value must have. The order of the Object keys within a table
  // is part of the expectation.
  struct Key {
    const char* name;
    Kind kind;
  };
  const std::vector<Key> treeKeys = {
      {"FluxelTree::input", Object},         {"FluxelTree::allNodes", Object},
      {"FluxelTree::name", Object},          {"FluxelTree::pubMetadata", Object},
      {"FluxelTree::pubInterface", Object},  {"FluxelTree::liveOutput", Conditional},
      {"FluxelTree::globalScaleFactor", Real}, {"FluxelTree::centerPoint", Point},
      {"FluxelTree::outputChMask_i", Integer}, {"FluxelTree::buildVersion", Object},
      {"FluxelTree::fileFormatVersion", Object}};
  const std::vector<Key> nodeKeys = {
      {"FluxelNode::outputPorts", Object},   {"FluxelNode::inputPorts", Object},
      {"FluxelNode::parameters", Object},    {"FluxelNode::name", Object},
      {"FluxelNode::nodeType", Integer},     {"FluxelNode::connectionType", Integer},
      {"FluxelNode::appearanceFlags", Object}, {"FluxelNode::scaleFactor", Real},
      {"FluxelNode::appearanceFlagsInt", Integer}, {"FluxelNode::isBypassed", Boolean},
      {"FluxelNode::outputsFloat", Boolean}, {"FluxelNode::isNoOp", Boolean},
      {"FluxelNode::auxData", Object},       {"FluxelNode::tag", Integer},
      {"FluxelNode::centerPoint", Point},    {"FluxelNode::originPoint", Point}};
  const std::vector<Key> outputKeys = {{"FluxelOutput::name", Object}, {"FluxelOutput::dataType", Integer},
                                       {"FluxelOutput::index", Integer}, {"FluxelOutput::ownerNode", Conditional},
                                       {"FluxelOutput::connectedInputs", Object}};
  // connectedOutput is a Reference because the output belongs to the source node, which is listed
  // first and may already have been written. Its number can therefore be lower than that of the
  // key before it.
  const std::vector<Key> inputKeys = {{"FluxelInput::name", Object}, {"FluxelInput::dataType", Integer},
                                      {"FluxelInput::ownerNode", Conditional},
                                      {"FluxelInput::connectedOutput", Reference},
                                      {"FluxelInput::connectorNote", Object},
                                      {"FluxelInput::connectorNotePos", Real}};
  const std::vector<Key> colorParamKeys = {
      {"FluxelParameter::name", Object},  {"FluxelParameter::owner", Conditional},
      {"FluxelParameter::input", Object}, {"FluxelParameter::floatValue", Real},
      {"FluxelParameter::min", Real},     {"FluxelParameter::max", Real},
      {"FluxelParameter::outToFrag", Boolean}, {"FluxelParameter::rgba::r", Real},
      {"FluxelParameter::rgba::g", Real}, {"FluxelParameter::rgba::b", Real},
      {"FluxelParameter::rgba::a", Real}, {"FluxelParameter::paramType", Integer},
      {"FluxelParameter::requiredHostProps", Object}};

  auto tree = FluxelTree::create(true);
  auto node = DocParamNode::make("params");
  // A nonzero tag is needed here, as a tag of 0 leaves its key out and the count of keys would not
  // match. The aux data, note and host property below likewise give their keys something to store.
  node->setTag(4242);
  node->setAuxDataObjectForKey(Value("v"), "k");
  tree->addNode(node.get());
  node->connectInputAtIndexToNodeOutputIndex(0, tree->allNodes()[0].get(), 0);
  node->setConnectorNoteForInputAtIndex(std::string("note"), 0);
  node->parameters()[5]->setRequiredHostPropertiesForVisibility({"hasAlpha"});
  tree->rootInput()->connectToOutput(node->outputs()[0].get());
  auto bytes = FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  ASSERT_TRUE(bytes);
  ArchiveEditor doc(*bytes);

  // An ASSERT inside this lambda leaves the lambda, not the test, so the remaining entries are
  // still checked after a missing key.
  auto check = [&](int64_t ref, const std::vector<Key>& keys, const char* what, size_t ownKeys = 0) {
    foundation::Dictionary& e = doc.entry(ref);
    // The exact size also catches keys that are not in the table. For the node it is 16 table
    // keys, $class and one key of its own class, 18 in all; for the tree it is 11 and $class, 12.
    EXPECT_EQ(e.size(), keys.size() + 1 + ownKeys) << what;  // and "$class"
    // Entry 0 is the archive's $null, so starting from 0 also rejects an Object key that points to
    // nothing.
    int64_t lastObject = 0;
    for (const Key& k : keys) {
      const Value* v = e.find(k.name);
      ASSERT_TRUE(v) << what << ": " << k.name;
      switch (k.kind) {
        case Object: {
          const int64_t r = ArchiveEditor::ref(*v);
          EXPECT_GT(r, lastObject) << what << ": " << k.name << " is not written after the key before it";
          lastObject = r;
          break;
        }
        case Reference: EXPECT_GT(ArchiveEditor::ref(*v), 0) << k.name; break;
        // A conditional reference may be 0, because an object that is not otherwise part of the
        // archive is stored as null.
        case Conditional: EXPECT_GE(ArchiveEditor::ref(*v), 0) << k.name; break;
        case Integer: EXPECT_TRUE(v->isInteger()) << k.name; break;
        case Boolean: EXPECT_TRUE(v->isBoolean()) << k.name; break;
        case Real: EXPECT_TRUE(v->isReal()) << k.name; break;
        // Points are stored as text such as "{45, 28}", so the opening brace is what tells them
        // from other strings.
        case Point: EXPECT_TRUE(v->isString() && v->string().front() == '{') << k.name; break;
      }
    }
  };
  const int64_t treeRef = doc.topRef();
  check(treeRef, treeKeys, "tree");
  // Index 0 is the source node that the tree was created with; the node under test follows it.
  const int64_t nodeRef = doc.members(treeRef, "FluxelTree::allNodes")[1];
  check(nodeRef, nodeKeys, "node", 1);
  EXPECT_TRUE(doc.entry(nodeRef).find("DocParamNode::extra"));  // the class's own field
  check(doc.members(nodeRef, "FluxelNode::outputPorts")[0], outputKeys, "output");
  check(doc.members(nodeRef, "FluxelNode::inputPorts")[0], inputKeys, "input");
  check(doc.members(nodeRef, "FluxelNode::parameters")[5], colorParamKeys, "colour parameter");
  // The key holds a reference, so the text itself is fetched from the object table by that number.
  EXPECT_EQ(doc.objects()[size_t(doc.refAt(treeRef, "FluxelTree::fileFormatVersion"))].string(), "20080820.0");
  EXPECT_EQ(doc.objects()[size_t(doc.refAt(treeRef, "FluxelTree::buildVersion"))].string(),
            FluxelTree::systemBuildVersion());
  // Type-specific keys of the other parameters.
  const std::vector<int64_t> params = doc.members(nodeRef, "FluxelNode::parameters");
  // The numbers are positions in DocParamNode's parameter list. Here the keys need only be
  // present; their kind and order are not checked.
  const std::vector<std::pair<int, std::vector<const char*>>> typed = {
      {2, {"FluxelParameter::enumItems", "FluxelParameter::selEnumItem"}},
      {3, {"FluxelParameter::text", "FluxelParameter::textFlags"}},
      {4, {"FluxelParameter::fileTypes"}},
      {6, {"FluxelParameter::selectedHostValueName"}}};
  for (auto& [index, keys] : typed)
    for (const char* key : keys) EXPECT_TRUE(doc.entry(params[size_t(index)]).find(key)) << key;
}

TEST_F(DocumentTest, OriginPointIsTheCentreLessTheBoxOffsetAndTagZeroIsNotWritten) {
  auto tree = smallTree();
  tree->allNodes()[0]->setTag(0);
  auto bytes = FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  ASSERT_TRUE(bytes);
  ArchiveEditor doc(*bytes);
  const int64_t nodeRef = doc.members(doc.topRef(), "FluxelTree::allNodes")[0];
  // The centre is {100, 50}, so the offset is 55 across and 22 down: 100 - 55 = 45 and 50 - 22 =
  // 28.
  EXPECT_EQ(doc.entry(nodeRef).find("FluxelNode::originPoint")->string(), "{45, 28}");
  EXPECT_FALSE(doc.entry(nodeRef).find("FluxelNode::tag"));
}

TEST_F(DocumentTest, DocumentsCarryNoChannelMaskAndTheTreeGetsItsMaskBack) {
  for (const char* mask : {"b", ""}) {
    auto tree = smallTree();
    tree->setOutputChannelMask(std::string(mask));
    // Taken after the mask is set, so that the difference below counts just the changes made by
    // the write.
    const uint64_t revision = tree->revisionID();
    auto bytes = FluxelDocument::dotCascorXMLDataRepresentation(*tree);
    ASSERT_TRUE(bytes);
    ArchiveEditor doc(*bytes);
    EXPECT_EQ(doc.entry(doc.topRef()).find("FluxelTree::outputChMask_i")->integerValue(), 0) << mask;
    EXPECT_EQ(tree->outputChannelMask().value_or(""), mask);
    // For "b" the revision rises by two, which fits the mask being taken off for the write and put
    // back after it. The test on the first character expects no change when the mask has no
    // characters.
    EXPECT_EQ(tree->revisionID(), revision + (*mask ? 2 : 0)) << mask;
    EXPECT_FALSE(tree->isBeingEncodedToFile());
  }
}

TEST_F(DocumentTest, TreeIsMarkedAsBeingEncodedToFileOnlyWhileItsDocumentIsWritten) {
  auto tree = smallTree();
  bool seen = false;
  FluxelTree* t = tree.get();
  // The flag is on only during the write, so it has to be sampled from inside it. The hook refers
  // to locals of this test and must not run after they are gone.
  tree->allNodes()[0]->appendParameter(foundation::make<HookParameter>([&] { seen = t->isBeingEncodedToFile(); }));
  ASSERT_TRUE(FluxelDocument::dotCascorXMLDataRepresentation(*tree));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(tree->isBeingEncodedToFile());
  // Starting from true makes the next check meaningful: seen can turn false only if the hook ran
  // and found the flag off.
  seen = true;
  ASSERT_TRUE(foundation::KeyedArchiver::archivedDataWithRootObject(Value(Ref<foundation::Object>(tree)), nullptr));
  EXPECT_FALSE(seen);  // other archiving is not a document write
}

TEST_F(DocumentTest, FailedWriteIsLoggedAndGivesNoDocument) {
  auto tree = smallTree();
  // A mask is set so that the last check can show it being restored when the write fails partway.
  tree->setOutputChannelMask(std::string("g"));
  // The exception leaves from the middle of encoding the node's parameters. Its name and the
  // description in its error are the texts expected in the log and in the error handed back.
  tree->allNodes()[0]->appendParameter(foundation::make<HookParameter>([] {
    throw foundation::CodingException(
        "NSInvalidArchiveOperationException",
        foundation::Error::create(foundation::kFoundationErrorDomain, foundation::kCoderInvalidValueError, "broken"));
  }));
  foundation::LogCapture log;
  Ref<foundation::Error> error;
  EXPECT_FALSE(FluxelDocument::dotCascorXMLDataRepresentation(*tree, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "broken");
  EXPECT_TRUE(log.contains("*** fluxelnode -encodewithcoder (params): ren, exception "
                           "'NSInvalidArchiveOperationException', reason 'broken' ***"));
  // RenameNode has two parameters of its own, at 0 and 1, so the appended hook is at index 2.
  EXPECT_TRUE(log.contains("   array object 2, name 'hook': <FluxelParameter"));
  // Both pieces of temporary state must be undone on the failure path as well, or the tree would
  // be left altered by a write that produced nothing.
  EXPECT_FALSE(tree->isBeingEncodedToFile());
  EXPECT_EQ(tree->outputChannelMask().value_or(""), "g");
}
