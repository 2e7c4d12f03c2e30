/*
 * Sends object graphs through the keyed archiver and unarchiver and checks both the XML and the
 * objects read back. TestTree and TestNode form a graph with shared, cyclic and conditional
 * references, and each reads its fields under the keys it wrote. A static object registers both
 * classes before the tests run, since decoding finds classes by name. Further tests read a fixture
 * file or archives put together by small string builders, in which entries refer to each other by
 * position. Nodes hold strong references to one another, so a graph is freed only after its
 * `inputs` are cleared.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

using namespace foundation;

namespace {

// The two classes name each other. TestNode's coder methods are defined after TestTree because
// decoding the owner needs the complete type.
class TestTree;

// A graph node: its owner is a back pointer, archived conditionally.
class TestNode : public Object, public Coding {
 public:
  std::string name;
  int32_t tag = 0;
  bool bypassed = false;
  float gain = 0;
  double scale = 0;
  Point center;
  Data blob;
  // Not counted, so it is valid only while the tree lives. A strong reference here would close a
  // cycle with the tree's `nodes`.
  TestTree* owner = nullptr;
  Array inputs;  // other nodes, archived as a mutable set

  // Must equal the name given to the registry below, or archives of this class cannot be decoded.
  std::string archiveClassName() const override { return "TestNode"; }
  void encodeWithCoder(KeyedArchiver& c) const override;
  void initWithCoder(KeyedUnarchiver& c) override;
};

class TestTree : public Object, public Coding {
 public:
  std::string name;
  Array nodes;
  Ref<TestNode> root;
  TestNode* liveOutput = nullptr;  // not owned
  Dictionary info;
  Point center;
  double scale = 0;
  int64_t version = 0;

  std::string archiveClassName() const override { return "TestTree"; }
  // Adds a name to the class chain in the archive. There is no C++ class behind it; the round trip
  // test looks for the text.
  std::vector<std::string> archiveSuperclassNames() const override { return {"TestGraph"}; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    c.encodeObject(name, "TestTree::name");
    // The last argument picks the collection class named in the archive, here NSMutableArray, and
    // does not change the C++ type.
    c.encodeObject(nodes, "TestTree::nodes", ArchiveClass::MutableArray);
    c.encodeObject(root, "TestTree::root");
    // A conditional reference does not bring its object into the archive. It is kept if the object
    // is also archived elsewhere and otherwise reads back as none.
    c.encodeConditionalObject(liveOutput, "TestTree::liveOutput");
    c.encodeObject(info, "TestTree::info", ArchiveClass::MutableDictionary);
    c.encodePoint(center, "TestTree::center");
    c.encodeDouble(scale, "TestTree::scale");
    c.encodeInt64(version, "TestTree::version");
  }
  void initWithCoder(KeyedUnarchiver& c) override {
    name = c.decodeStringForKey("TestTree::name");
    nodes = c.decodeArrayForKey("TestTree::nodes");
    root = c.decodeObjectOfClassForKey<TestNode>("TestTree::root");
    // The decoded reference is dropped at the end of this line and a raw pointer stays, so
    // something else in the graph must own the node.
    liveOutput = c.decodeObjectOfClassForKey<TestNode>("TestTree::liveOutput").get();
    info = c.decodeDictionaryForKey("TestTree::info");
    center = c.decodePointForKey("TestTree::center");
    scale = c.decodeDoubleForKey("TestTree::scale");
    version = c.decodeInt64ForKey("TestTree::version");
  }
  // Node inputs refer to each other; break the cycles so the test frees them.
  ~TestTree() override {
    // While one node's inputs are released, `nodes` still holds the others, so the loop does not
    // run into freed objects. Entries that are not a TestNode are passed over.
    for (auto& n : nodes)
      if (auto* node = n.asObject<TestNode>()) node->inputs.clear();
  }
};

void TestNode::encodeWithCoder(KeyedArchiver& c) const {
  c.encodeString(name, "TestNode::name");
  c.encodeInt32(tag, "TestNode::tag");
  c.encodeBool(bypassed, "TestNode::bypassed");
  c.encodeFloat(gain, "TestNode::gain");
  c.encodeDouble(scale, "TestNode::scale");
  c.encodePoint(center, "TestNode::center");
  c.encodeData(blob, "TestNode::blob");
  // Archiving a single node must not pull in its whole tree, hence the conditional form.
  c.encodeConditionalObject(owner, "TestNode::owner");
  // Written as a set, yet initWithCoder reads it back through the array call.
  c.encodeObject(inputs, "TestNode::inputs", ArchiveClass::MutableSet);
}

// Keys absent from the archive give false or zero, so a node written with fewer fields still
// decodes. A value of the wrong kind makes the whole decode fail.
void TestNode::initWithCoder(KeyedUnarchiver& c) {
  name = c.decodeStringForKey("TestNode::name");
  tag = c.decodeInt32ForKey("TestNode::tag");
  bypassed = c.decodeBoolForKey("TestNode::bypassed");
  gain = c.decodeFloatForKey("TestNode::gain");
  scale = c.decodeDoubleForKey("TestNode::scale");
  center = c.decodePointForKey("TestNode::center");
  blob = c.decodeDataForKey("TestNode::blob");
  // The tree may still be half decoded at this point, because its nodes are read while it is being
  // filled. Store the pointer, but do not read the tree's fields here.
  owner = c.decodeObjectOfClassForKey<TestTree>("TestNode::owner").get();
  inputs = c.decodeArrayForKey("TestNode::inputs");
}

struct RegisterTestClasses {
  // Runs during static initialisation through the global object below, before any test body.
  RegisterTestClasses() {
    auto& r = ArchiveClassRegistry::shared();
    r.registerClass("TestTree", [] { return Ref<Object>(make<TestTree>()); });
    r.registerClass("TestNode", [] { return Ref<Object>(make<TestNode>()); });
    // An alias is a second name for reading: an entry of class TestNodeRetired becomes a TestNode.
    r.registerAlias("TestNodeRetired", "TestNode");
    r.registerAlias("GSMutableArray", "NSMutableArray");
  }
} registerTestClasses;

// The environment variable wins over the directory compiled in. A file that cannot be opened gives
// an empty string and no error, so callers should check for that.
std::string readFixture(const char* name) {
  const char* dir = std::getenv("CASCOR_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : FOUNDATION_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Without a delegate, an unknown class name makes the decode fail.
std::optional<Value> unarchive(const std::string& xml, Ref<Error>* error, KeyedUnarchiverDelegate* d = nullptr) {
  return KeyedUnarchiver::unarchiveObjectWithData(xml, error, d);
}

// Answers null both for a failed decode and for a root that is not a TestTree. The result holds
// its own reference, so the decoded value may go away first.
Ref<TestTree> treeOf(const std::optional<Value>& v) {
  return v ? Ref<TestTree>(v->asObject<TestTree>()) : nullptr;
}

// Two nodes feeding each other, a tree holding them, a live output that is
// referenced only conditionally.
Ref<TestTree> makeGraph() {
  auto tree = make<TestTree>();
  tree->name = "Graph";
  auto a = make<TestNode>();
  auto b = make<TestNode>();
  auto stray = make<TestNode>();
  a->name = "A";
  a->tag = -7;
  a->bypassed = true;
  // Neither 0.1f nor one third is exact in binary, so they come back equal only if enough digits
  // are written.
  a->gain = 0.1f;
  a->scale = 1.0 / 3.0;
  a->center = {100.5, -22.25};
  a->blob = {0, 1, 254, 255};
  b->name = "B";
  b->tag = INT32_MAX;
  a->owner = b->owner = tree.get();
  tree->nodes = {Value(a), Value(b)};
  // From here on the two nodes own each other; TestTree's destructor undoes this.
  a->inputs = {Value(b)};
  b->inputs = {Value(a)};
  tree->root = a;
  tree->liveOutput = stray.get();  // not in the archive: must read back as none
  Array list;
  for (Value v : {Value(1), Value(2.5), Value(true), Value("x")}) list.push_back(v);
  list.push_back(Value(Data(1, 9)));
  tree->info.set("author", "me");
  tree->info.set("list", list);
  tree->info.set("when", Date{12.5});
  tree->center = {80, 20};
  tree->scale = 2;
  // 2 to the power of 40 does not fit in 32 bits, so a narrowed integer would show.
  tree->version = int64_t(1) << 40;
  // Gives up the local reference without releasing it. The caller has to adopt the pointer again
  // or the node is never freed.
  stray.leak();  // kept alive by nothing else; freed below
  return tree;
}

TEST(KeyedArchiver, RoundTripsGraphWithSharedConditionalAndCyclicReferences) {
  auto tree = makeGraph();
  // Kept aside so that the leaked node can be taken back once the archive is written.
  TestNode* stray = tree->liveOutput;
  KeyedArchiver archiver;
  archiver.encodeObject(tree, "FluxelTree");
  std::string xml = archiver.finishEncoding();
  // The adopted reference is a temporary, so the node is freed on this line. The encoder needed it
  // until now; afterwards tree->liveOutput must not be followed.
  Ref<TestNode>::adopt(stray);

  auto unarchiver = KeyedUnarchiver::create(xml, nullptr);
  ASSERT_TRUE(unarchiver);
  Ref<Error> error;
  // The key has to match the one given to encodeObject above.
  auto value = unarchiver->decodeTopLevelObjectForKey("FluxelTree", &error);
  ASSERT_TRUE(value) << error->localizedDescription();
  auto back = treeOf(value);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->nodes.size(), 2u);
  auto* a = back->nodes[0].asObject<TestNode>();
  auto* b = back->nodes[1].asObject<TestNode>();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(back->root.get(), a) << "a shared object reads back as one object";
  EXPECT_EQ(a->owner, back.get()) << "a conditional back reference answers the object being decoded";
  EXPECT_EQ(back->liveOutput, nullptr) << "a conditional object not archived elsewhere reads as none";
  ASSERT_EQ(a->inputs.size(), 1u);
  EXPECT_EQ(a->inputs[0].asObject<TestNode>(), b);
  EXPECT_EQ(b->inputs[0].asObject<TestNode>(), a);
  EXPECT_EQ(a->name, "A");
  EXPECT_EQ(a->tag, -7);
  EXPECT_TRUE(a->bypassed);
  // Compared exactly and not within a tolerance, because the archive has to keep the full value.
  EXPECT_EQ(a->gain, 0.1f);
  EXPECT_EQ(a->scale, 1.0 / 3.0);
  EXPECT_EQ(a->center, (Point{100.5, -22.25}));
  EXPECT_EQ(a->blob, (Data{0, 1, 254, 255}));
  EXPECT_EQ(b->tag, INT32_MAX);
  // Compares the whole dictionary at once, with its nested list, its bytes and its date.
  EXPECT_EQ(back->info, tree->info);
  EXPECT_EQ(back->version, int64_t(1) << 40);
  EXPECT_EQ(back->center, (Point{80, 20}));

  // The chosen collection classes and the class chain are in the archive.
  for (const char* text : {"<string>NSMutableSet</string>", "<string>NSMutableArray</string>",
                           "<string>NSMutableDictionary</string>", "<string>NSDate</string>",
                           "<string>TestGraph</string>", "<string>{100.5, -22.25}</string>"})
    EXPECT_NE(xml.find(text), std::string::npos) << text;
}

// The exact form of a small archive, as the platform's own archiver writes it.
TEST(KeyedArchiver, WritesThePlatformLayout) {
  auto xml = KeyedArchiver::archivedDataWithRootObject(Array{"a", 1}, nullptr);
  ASSERT_TRUE(xml);
  // Builds one reference with the given indentation, since the comparison below covers whitespace
  // too.
  auto ref = [](int n, const char* tabs) {
    return std::string(tabs) + "<dict>\n" + tabs + "\t<key>CF$UID</key>\n" + tabs + "\t<integer>" +
           std::to_string(n) + "</integer>\n" + tabs + "</dict>\n";
  };
  // Entries are numbered in the order they are met: 0 is $null, 1 the array, 2 the text "a", 3 the
  // number 1 and 4 the class. So the array refers to 4 for its class and to 2 and 3 for its
  // members, and the root refers to 1.
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "\t<key>$archiver</key>\n\t<string>NSKeyedArchiver</string>\n"
      "\t<key>$objects</key>\n\t<array>\n\t\t<string>$null</string>\n"
      "\t\t<dict>\n\t\t\t<key>$class</key>\n" + ref(4, "\t\t\t") +
      "\t\t\t<key>NS.objects</key>\n\t\t\t<array>\n" + ref(2, "\t\t\t\t") + ref(3, "\t\t\t\t") +
      "\t\t\t</array>\n\t\t</dict>\n"
      "\t\t<string>a</string>\n\t\t<integer>1</integer>\n"
      "\t\t<dict>\n\t\t\t<key>$classes</key>\n\t\t\t<array>\n\t\t\t\t<string>NSArray</string>\n"
      "\t\t\t\t<string>NSObject</string>\n\t\t\t</array>\n"
      "\t\t\t<key>$classname</key>\n\t\t\t<string>NSArray</string>\n\t\t</dict>\n"
      "\t</array>\n"
      "\t<key>$top</key>\n\t<dict>\n\t\t<key>root</key>\n" + ref(1, "\t\t") + "\t</dict>\n"
      "\t<key>$version</key>\n\t<integer>100000</integer>\n"
      "</dict>\n</plist>\n";
  EXPECT_EQ(*xml, expected);
}

TEST(KeyedUnarchiver, ReadsPlatformWrittenArchive) {
  std::string xml = readFixture("PlatformArchive.plist");
  // Tells an unreadable fixture apart from a decode that went wrong.
  ASSERT_FALSE(xml.empty());
  Ref<Error> error;
  auto tree = treeOf(unarchive(xml, &error));
  ASSERT_TRUE(tree) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(tree->name, "Tree name");
  ASSERT_EQ(tree->nodes.size(), 2u);
  auto* a = tree->nodes[0].asObject<TestNode>();
  auto* b = tree->nodes[1].asObject<TestNode>();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(tree->root.get(), a);
  EXPECT_EQ(a->owner, tree.get());
  EXPECT_EQ(b->owner, tree.get());
  EXPECT_EQ(tree->liveOutput, nullptr);
  EXPECT_EQ(a->name, "Node A");
  EXPECT_EQ(a->tag, 4096);
  EXPECT_TRUE(a->bypassed);
  EXPECT_EQ(b->tag, -3);
  EXPECT_FALSE(b->bypassed) << "a missing key reads as NO";
  EXPECT_EQ(b->center, (Point{0, 0})) << "a missing point reads as zero";
  ASSERT_EQ(a->inputs.size(), 1u);
  EXPECT_EQ(a->inputs[0].asObject<TestNode>(), b);
  EXPECT_EQ(tree->info["author"], Value("someone")) << "mutable strings read as text";
  const Array& values = tree->info["values"].array();
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], Value(1));
  EXPECT_EQ(values[1], Value(2.5));
  EXPECT_EQ(values[2], Value(true));
  EXPECT_EQ(values[3].array()[0], Value("nested"));
  // The node reached through two nested arrays is the same object as the first node of the tree,
  // not a second copy.
  EXPECT_EQ(values[3].array()[1].asObject<TestNode>(), a);
  EXPECT_EQ(tree->center, (Point{80, 20}));
  EXPECT_EQ(tree->scale, 1.5);
  EXPECT_EQ(tree->version, 7);
  a->inputs.clear();
}

// Reals in the archive are read in the C locale whatever the process locale.
TEST(KeyedUnarchiver, ReadsRealsUnderCommaDecimalLocale) {
  // Copied into a string because the buffer behind setlocale's result may be overwritten by the
  // next call.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // The same locale goes by different spellings on different systems. A failed setlocale changes
  // nothing, so skipping here needs no restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no comma-decimal locale installed";
  auto tree = treeOf(unarchive(readFixture("PlatformArchive.plist"), nullptr));
  // Restored before the first assertion: a failing ASSERT leaves the test at once and would let
  // the comma locale leak into later tests.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->scale, 1.5);
  EXPECT_EQ(tree->info["values"].array()[1], Value(2.5));
  tree->nodes[0].asObject<TestNode>()->inputs.clear();
}

// Builds an archive whose root is entry 1.
std::string archiveWith(const std::string& objects, const std::string& top = "<key>root</key><dict><key>CF$UID</key><integer>1</integer></dict>") {
  // $null takes entry 0, so the first element of `objects` is entry 1 and the rest count on from
  // there. Passing another `top` replaces the root reference, which lets a test break that part
  // alone.
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$archiver</key><string>NSKeyedArchiver</string>"
         "<key>$objects</key><array><string>$null</string>" + objects +
         "</array><key>$top</key><dict>" + top + "</dict><key>$version</key><integer>100000</integer></dict></plist>";
}
// The number is not checked, so callers can also build references that point nowhere.
std::string uid(int n) { return "<dict><key>CF$UID</key><integer>" + std::to_string(n) + "</integer></dict>"; }
// `refs` is a run of uid() texts and `classRef` the entry number of the class. In
// arrayEntry(uid(3), 2) + classEntry("NSArray") + "<string>x</string>" the array is entry 1, its
// class 2 and its member 3.
std::string arrayEntry(const std::string& refs, int classRef) {
  return "<dict><key>$class</key>" + uid(classRef) + "<key>NS.objects</key><array>" + refs + "</array></dict>";
}
// The class chain holds just the name itself, which is why the delegate test below expects a list
// of one.
std::string classEntry(const std::string& name) {
  return "<dict><key>$classname</key><string>" + name + "</string><key>$classes</key><array><string>" + name +
         "</string></array></dict>";
}
// `keys` is inserted as raw XML, so a caller can give a field the wrong type.
std::string nodeEntry(const std::string& keys, int classRef) {
  return "<dict><key>$class</key>" + uid(classRef) + keys + "</dict>";
}

std::string nestedArrays(int depth) {
  std::string objects;
  // The class entry follows the first array and takes number 2, so array i refers to entry i + 2.
  // For depth 3, entry 1 holds entry 3, entry 3 holds entry 4, and entry 4 is empty.
  for (int i = 1; i <= depth; ++i)
    objects += arrayEntry(i < depth ? uid(i + 2) : "", 2), objects += i == 1 ? classEntry("NSArray") : "";
  return archiveWith(objects);
}

std::string sharedExpansion(int levels) {
  // Entry k refers twice to entry k+1: 2^levels values from a small file.
  std::string objects = arrayEntry(uid(3) + uid(3), 2) + classEntry("NSArray");
  // With two levels, entry 1 names entry 3 twice, 3 names 4 twice, 4 names 5 twice, and 5 is the
  // leaf: eight leaves out of five entries. No container holds itself, so a cycle check alone
  // would not stop this.
  for (int k = 3; k < levels + 3; ++k) objects += arrayEntry(uid(k + 1) + uid(k + 1), 2);
  objects += "<string>leaf</string>";
  return archiveWith(objects);
}

struct BadArchive {
  const char* name;
  std::string xml;
  // A fragment that must occur in the error text; it shows which check refused the archive, not
  // merely that one did.
  const char* message;
};

TEST(KeyedUnarchiver, RejectsMalformedArchives) {
  std::string good = readFixture("PlatformArchive.plist");
  // The references follow the entry order. In the case of two dictionaries, entries 1 and 4 are
  // the dictionaries, 2 is their class and 3 their common key, and each has the other as its
  // value. The integer 4294967296 is 2 to the power of 32, too big for the 32-bit tag. The binary
  // case passes its length because the text contains zero bytes, at which a plain C string would
  // end.
  const BadArchive cases[] = {
      {"reference out of range", archiveWith("<string>x</string>", "<key>root</key>" + uid(99)), "out of range"},
      {"member out of range", archiveWith(arrayEntry(uid(7), 2) + classEntry("NSArray")), "out of range"},
      {"class reference is not a class", archiveWith(arrayEntry("", 1)), "bad class entry"},
      {"reference is not a number",
       archiveWith("", "<key>root</key><dict><key>CF$UID</key><string>1</string></dict>"), "not a reference"},
      {"top value is no reference", archiveWith("", "<key>root</key><string>x</string>"), "not a reference"},
      {"entry is no value", archiveWith("<array/>"), "not an archived value"},
      {"truncated", good.substr(0, good.size() / 2), "not a well-formed"},
      {"not XML", "hello, world", "not a well-formed"},
      {"binary form", std::string("bplist00\xd0\x08\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x09", 42),
       "not a well-formed"},
      {"no $objects", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", "not a keyed archive"},
      {"unknown class", archiveWith(nodeEntry("", 2) + classEntry("FutureNode")), "cannot decode object of class (FutureNode)"},
      {"array holding itself", archiveWith(arrayEntry(uid(1), 2) + classEntry("NSArray")), "cycle of containers"},
      {"dictionaries holding each other",
       archiveWith("<dict><key>$class</key>" + uid(2) + "<key>NS.keys</key><array>" + uid(3) +
                   "</array><key>NS.objects</key><array>" + uid(4) + "</array></dict>" + classEntry("NSDictionary") +
                   "<string>k</string><dict><key>$class</key>" + uid(2) + "<key>NS.keys</key><array>" + uid(3) +
                   "</array><key>NS.objects</key><array>" + uid(1) + "</array></dict>"),
       "cycle of containers"},
      {"keys and objects differ", archiveWith("<dict><key>$class</key>" + uid(2) + "<key>NS.keys</key><array>" + uid(3) +
                                              "</array><key>NS.objects</key><array/></dict>" + classEntry("NSDictionary") +
                                              "<string>k</string>"),
       "differ in count"},
      {"integer key holds text", archiveWith(nodeEntry("<key>TestNode::tag</key><string>7</string>", 2) + classEntry("TestNode")),
       "is not a number"},
      {"integer too large", archiveWith(nodeEntry("<key>TestNode::tag</key><integer>4294967296</integer>", 2) + classEntry("TestNode")),
       "too large to fit in 32-bit integer"},
      {"point is no point", archiveWith(nodeEntry("<key>TestNode::center</key><string>{1, two}</string>", 2) + classEntry("TestNode")),
       "is not a point"},
      {"array key holds a node", archiveWith(nodeEntry("<key>TestNode::inputs</key>" + uid(1), 2) + classEntry("TestNode")),
       "is not an array"},
      {"nesting too deep", nestedArrays(5000), "nests too deeply"},
      {"shared arrays expanding", sharedExpansion(40), "too many values"},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    auto value = unarchive(c.xml, &error);
    EXPECT_FALSE(value) << c.name;
    // The error is dereferenced next, so a refusal without one ends the test here.
    ASSERT_TRUE(error) << c.name;
    EXPECT_NE(error->localizedDescription().find(c.message), std::string::npos)
        << c.name << ": " << error->localizedDescription();
  }
}

struct SubstitutingDelegate : KeyedUnarchiverDelegate {
  // Left empty, the delegate refuses and decoding fails; otherwise this names the class to decode
  // in place of the unknown one.
  std::optional<std::string> answer;
  std::string askedName;
  std::vector<std::string> askedClasses;
  std::optional<std::string> unarchiverCannotDecodeObjectOfClassNameOriginalClasses(
      KeyedUnarchiver&, const std::string& name, const std::vector<std::string>& classes) override {
    // Keeps the latest question, so a test can see which name and class chain the unarchiver
    // passed on.
    askedName = name;
    askedClasses = classes;
    return answer;
  }
};

TEST(KeyedUnarchiver, UnknownClassGoesToDelegate) {
  std::string xml = archiveWith(nodeEntry("<key>TestNode::tag</key><integer>5</integer>", 2) + classEntry("FutureNode"));
  SubstitutingDelegate refuses;
  Ref<Error> error;
  EXPECT_FALSE(unarchive(xml, &error, &refuses));
  EXPECT_EQ(refuses.askedName, "FutureNode");
  EXPECT_EQ(refuses.askedClasses, std::vector<std::string>{"FutureNode"});

  SubstitutingDelegate substitutes;
  substitutes.answer = "TestNode";
  // The error object is the one from the refused call, so success is judged by the value alone.
  auto value = unarchive(xml, &error, &substitutes);
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->asObject<TestNode>());
  // The substitute reads the entry's own keys, so the tag stored for the unknown class arrives in
  // the TestNode.
  EXPECT_EQ(value->asObject<TestNode>()->tag, 5);

  // The substitute's name has to be a registered class as well, or the decode fails all the same.
  SubstitutingDelegate namesUnknown;
  namesUnknown.answer = "AlsoUnknown";
  EXPECT_FALSE(unarchive(xml, &error, &namesUnknown));
}

TEST(KeyedUnarchiver, ReadsAliasesAndEscapedKeys) {
  // Entry 1 is the array, 2 its aliased class, 3 the node and 4 the node's aliased class. TestNode
  // does not read the extra key, and that is no error.
  std::string xml = archiveWith(arrayEntry(uid(3), 2) + classEntry("GSMutableArray") +
                                nodeEntry("<key>$$odd</key><integer>3</integer>", 4) + classEntry("TestNodeRetired"));
  auto value = unarchive(xml, nullptr);
  ASSERT_TRUE(value && value->isArray());
  ASSERT_EQ(value->array().size(), 1u);
  EXPECT_TRUE(value->array()[0].asObject<TestNode>());

  // A key starting with "$" is escaped on the way out and back.
  struct Odd : Object, Coding {
    // Encoding writes the constant 42 and not this field, so finding 42 here after decoding proves
    // that the value came from the archive.
    int64_t v = 0;
    std::string archiveClassName() const override { return "Odd"; }
    void encodeWithCoder(KeyedArchiver& c) const override { c.encodeInt64(42, "$odd"); }
    void initWithCoder(KeyedUnarchiver& c) override { v = c.decodeInt64ForKey("$odd"); }
  };
  auto archived = KeyedArchiver::archivedDataWithRootObject(make<Odd>(), nullptr);
  ASSERT_TRUE(archived);
  EXPECT_NE(archived->find("<key>$$odd</key>"), std::string::npos);
  auto u = KeyedUnarchiver::create(*archived, nullptr);
  // Registered with this one unarchiver and not in the shared registry. It has to happen before
  // decoding, which looks the class up by name.
  u->registerClass("Odd", [] { return Ref<Object>(make<Odd>()); });
  // "root" is the key under which archivedDataWithRootObject stores its object, as the layout test
  // shows.
  auto back = u->decodeTopLevelObjectForKey("root", nullptr);
  ASSERT_TRUE(back && back->asObject<Odd>());
  EXPECT_EQ(back->asObject<Odd>()->v, 42);
}

TEST(KeyedArchiver, WritesNullReferencesAsNoneAndRefusesObjectsThatDoNotCode) {
  // A null root still gives an archive. It decodes to a value that is present but null, unlike a
  // failed decode, which gives no value.
  auto none = KeyedArchiver::archivedDataWithRootObject(Ref<TestNode>(), nullptr);
  ASSERT_TRUE(none);
  auto back = KeyedUnarchiver::unarchiveObjectWithData(*none, nullptr);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isNull());

  Ref<Error> error;
  // A plain Object does not implement Coding, so archiving answers no data and sets the error.
  EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(make<Object>(), &error));
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription().find("does not implement coding"), std::string::npos);
}

TEST(KeyedArchiver, PointTextReadsBackInBothForms) {
  // One third needs many digits and 1e-300 is far below one, so the exact comparison fails if the
  // text rounds either of them.
  for (Point p : {Point{0, 0}, Point{100, 50}, Point{-0.1, 1e-300}, Point{1.0 / 3.0, 12345.678}}) {
    auto back = KeyedUnarchiver::pointFromString(KeyedArchiver::stringFromPoint(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
  }
  // Whole numbers are written without a decimal point.
  EXPECT_EQ(KeyedArchiver::stringFromPoint({45, 28}), "{45, 28}");
  // The reader also takes this named form with a semicolon, although stringFromPoint writes the
  // short one.
  EXPECT_EQ(*KeyedUnarchiver::pointFromString("{x = 1.5; y = -2}"), (Point{1.5, -2}));
  // Text after the closing brace makes the whole string invalid; the point before it is not
  // salvaged.
  EXPECT_FALSE(KeyedUnarchiver::pointFromString("{1, 2} trailing"));
}

}  // namespace
