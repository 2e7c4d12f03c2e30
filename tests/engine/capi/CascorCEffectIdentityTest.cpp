// One effect is one effect: a description renders as the document saved from
// it, a copy writes the document of its original, a document read back keeps
// its node tags and starts at revision 0.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "CascorCTestSupport.h"
#include "platform/kiron/KRMap.h"
#include "tests/kiron/KironTestSupport.h"

using namespace capitest;

namespace {

// The document of an effect, through the C interface.
std::string serialized(CascorEffectRef effect) {
  // Null and 0 are the values left standing if the call fails without writing them. The check
  // below is an EXPECT because ASSERT cannot be used in a function that returns a string.
  void* bytes = nullptr;
  uint64_t length = 0;
  Record record;
  EXPECT_TRUE(CascorEffectSerialize(effect, &bytes, &length, &record)) << record.description();
  // The bytes are copied into the string before the buffer is freed, so the result does not depend
  // on it.
  std::string text(static_cast<const char*>(bytes), size_t(length));
  kr_free(bytes);
  return text;
}

// Empty when the two documents are equal; else the first line that differs, with its neighbours.
std::string firstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  auto around = [at](const std::string& s) {
    // Steps back 200 bytes from the difference and then to the nearest "<key>" at or before that
    // point, so the excerpt starts on a whole entry. With at = 1000 the search begins at 800; a
    // key found at 790 gives bytes 790 to 1109. Both texts agree up to `at`, so both excerpts
    // start at the same place. With no key found, the excerpt starts at 0.
    const size_t from = s.rfind("<key>", at > 200 ? at - 200 : 0);
    return s.substr(from == std::string::npos ? 0 : from, 320);
  };
  return "at byte " + std::to_string(at) + ":\n" + around(a) + "\n---- against ----\n" + around(b);
}

CascorEffectRef fromDocument(const std::string& document) {
  Record record;
  // The caller owns the returned effect and releases it. A failure is recorded here but null is
  // still returned, so a caller that goes on to use the effect checks it first.
  CascorEffectRef e = CascorEffectCreateFromSerializedData(document.data(), document.size(), &record);
  EXPECT_NE(e, nullptr) << record.description();
  return e;
}

CascorEffectRef fromDescription(const std::string& json) {
  KRMapRef map = KRMapCreateFromJSON(json.c_str());
  Record record;
  CascorEffectRef e = CascorEffectCreateFromProperties(map, &record);
  // The map is needed only while the effect is being created, so it is destroyed before the result
  // is checked, on success and failure alike.
  KRMapDestroy(map);
  EXPECT_NE(e, nullptr) << record.description();
  // A non-null effect is not enough: an error code left in the record also fails the test.
  EXPECT_EQ(record.err.code, 0) << record.description();
  return e;
}

// ----- a description renders as the document saved from it

class DescriptionAndDocument : public ::testing::Test {
 protected:
  // Number of texture units filled and passed to each render; the highest item in the Image cases,
  // 8, reads the last of them.
  static constexpr int kUnits = 8;
  void SetUp() override {
    CascorSetupRenderEnvWithNativeObject(nullptr);
    renderer_ = CascorRendererCreate();
    // Unit u holds the colour (u + 1) / 10 in red, so a pixel tells which unit was read.
    for (int u = 0; u < kUnits; ++u)
      textures_.push_back(kirontest::makeFloatTexture(1, 1, {0.1f * float(u + 1), 0.5f, 0.25f, 1.0f}));
    Record record;
    surface_ = KRSurfaceCreate(1, 1, kKRPixelFormat_RGBAFloat, &record);
    // A fatal failure in SetUp skips the test body, so render() is not reached without a surface.
    ASSERT_NE(surface_, nullptr) << record.description();
  }
  void TearDown() override {
    KRSurfaceRelease(surface_);
    for (KRTextureRef t : textures_) KRTextureRelease(t);
    CascorRendererRelease(renderer_);
  }

  kirontest::Pixels render(CascorEffectRef effect) {
    // The slider values and the red parts of the colours all differ within their array, so the red
    // of the output tells which slot was read.
    const double sliders[8] = {0.11, 0.22, 0.33, 0.44, 0.55, 0.66, 0.77, 0.88};
    const KRRGBA colors[4] = {{0.1, 0.2, 0.3, 1}, {0.4, 0.5, 0.6, 1}, {0.7, 0.8, 0.9, 1}, {0.9, 0.1, 0.5, 1}};
    Record record;
    EXPECT_TRUE(CascorRendererRenderEffectWithInputArrays(renderer_, effect, surface_, textures_.data(), kUnits,
                                                          sliders, 8, colors, 4, &record))
        << record.description();
    // Each call draws into the same surface_, so the pixels are read back before returning; the
    // next render overwrites them.
    return kirontest::readSurface(surface_);
  }

  CascorRendererRef renderer_ = nullptr;
  std::vector<KRTextureRef> textures_;
  KRSurfaceRef surface_ = nullptr;
};

TEST_F(DescriptionAndDocument, HostValueNodesBindTheSlotTheDescriptionChooses) {
  struct Case {
    const char* nodeClass;
    const char* parameter;
    int item;
    float red;  // what the chosen slot gives in red
  };
  // Items count from 1 while the arrays count from 0. Slider item 3 reads sliders[2] = 0.33, Color
  // Picker item 2 reads colors[1] with red 0.4, and Image item 4 reads unit 3, whose red is 0.1 *
  // (3 + 1) = 0.4. The last slot of each array is covered too.
  const Case cases[] = {
      {"Slider", "Host slider", 1, 0.11f},        {"Slider", "Host slider", 3, 0.33f},
      {"Slider", "Host slider", 8, 0.88f},        {"Color Picker", "Host picker", 2, 0.4f},
      {"Color Picker", "Host picker", 4, 0.9f},   {"Image", "Image input", 1, 0.1f},
      {"Image", "Image input", 4, 0.4f},          {"Image", "Image input", 8, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nodeClass) + " item " + std::to_string(c.item));
    // For Slider item 3 this gives {"rootNode": {"nodeClass": "Slider", "paramValues": [{"name":
    // "Host slider", "selectedItem": 3}]}}.
    const std::string json = std::string("{\"rootNode\": {\"nodeClass\": \"") + c.nodeClass +
                             "\", \"paramValues\": [{\"name\": \"" + c.parameter +
                             "\", \"selectedItem\": " + std::to_string(c.item) + "}]}}";
    CascorEffectRef described = fromDescription(json);
    ASSERT_NE(described, nullptr);
    // The second effect comes only from the document of the first, so a slot choice lost in
    // writing or reading shows up as a different pixel or program.
    CascorEffectRef saved = fromDocument(serialized(described));
    ASSERT_NE(saved, nullptr);
    const kirontest::Pixels a = render(described), b = render(saved);
    // The chosen slot is checked with a tolerance, since the values pass through float. The two
    // renders must then match exactly, because they have the same inputs and should run the same
    // program.
    EXPECT_NEAR(a[0], c.red, 1e-6);
    EXPECT_EQ(a, b);
    // Comparing the program text also catches differences that happen to give the same colour for
    // this one pixel.
    EXPECT_EQ(CascorEffectGetNativeObj(described)->arbFragProgRepresentation(),
              CascorEffectGetNativeObj(saved)->arbFragProgRepresentation());
    CascorEffectRelease(saved);
    CascorEffectRelease(described);
  }
}

TEST_F(DescriptionAndDocument, ANameTheDescriptionGivesStaysWhenValuesWouldRenameTheNode) {
  CascorEffectRef e = fromDescription(
      "{\"rootNode\": {\"nodeClass\": \"Number\", \"name\": \"strength\", "
      "\"paramValues\": [{\"name\": \"Value\", \"floatValue\": 3}]}}");
  ASSERT_NE(e, nullptr);
  // The node belongs to the effect's tree, so the pointer is used only before the effect is
  // released.
  FluxelNode* number = CascorEffectGetNativeObj(e)->rootInput()->connectedNode();
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->name(), "strength");
  CascorEffectRelease(e);
  // Without a name, the value names it, as after an edit.
  e = fromDescription(
      "{\"rootNode\": {\"nodeClass\": \"Number\", \"paramValues\": [{\"name\": \"Value\", \"value\": 3}]}}");
  ASSERT_NE(e, nullptr);
  // The value 3 is given under "value" here and under "floatValue" above. The name "3.0" shows
  // that the value was applied and that the node named itself after it.
  EXPECT_EQ(CascorEffectGetNativeObj(e)->rootInput()->connectedNode()->name(), "3.0");
  CascorEffectRelease(e);
}

// ----- a copy is the same effect

// The effect "Input -> node -> root", the node's first input fed by the image when it has inputs.
CascorEffectRef effectWithNode(const FluxelNodeClass& k) {
  auto tree = FluxelTree::create();
  // Relies on a newly created tree already holding the image source as its first node; the other
  // tree builders below depend on the same thing.
  FluxelNode* source = tree->allNodes()[0].get();
  auto node = k.makeNode(k.proposedDefaultName(), tree.get());
  // A class that makes no node here yields null, and the test over all classes skips it.
  if (!node) return nullptr;
  tree->addNode(node.get());
  // A generator without inputs is left unfed, and a node without outputs leaves the root
  // unconnected, so both kinds can still be written and copied.
  if (node->inputCount() > 0) node->connectInputAtIndexToNodeOutputIndex(0, source, 0);
  if (node->outputCount() > 0) tree->connectInputAtIndexToNodeOutputIndex(0, node.get(), 0);
  // Called once all connections are in place and before the effect is created from the tree; the
  // other builders in these tests keep the same order.
  tree->connectionsWereModified();
  return CascorEffectCreateWithFluxelTree(tree.get());
}

TEST(EffectCopy, EveryRegisteredClassWritesTheDocumentOfItsOriginal) {
  CascorRegisterNodeClasses();
  size_t classes = 0;
  for (const FluxelNodeClass* k : FluxelNodeRegistry::registeredNodeClasses()) {
    CascorEffectRef original = effectWithNode(*k);
    if (!original) continue;
    SCOPED_TRACE(k->className());
    ++classes;
    CascorEffectRef copy = CascorEffectCopy(original);
    ASSERT_NE(copy, nullptr);
    // Comparing the difference with an empty string keeps a failure short: it prints the part
    // around the first mismatch instead of two whole documents.
    EXPECT_EQ(firstDifference(serialized(copy), serialized(original)), "");
    CascorEffectRelease(copy);
    CascorEffectRelease(original);
  }
  // Skipped classes are not counted, so this fails if the registry is nearly empty or most classes
  // stop making nodes, when the loop would otherwise pass without comparing much.
  EXPECT_GT(classes, 60u);
}

TEST(EffectCopy, ATreeOfSeveralNodesWritesTheDocumentOfItsOriginal) {
  auto tree = FluxelTree::create();
  FluxelNode* source = tree->allNodes()[0].get();
  FluxelNode* invert = addNode(*tree, "Invert");
  FluxelNode* levels = addNode(*tree, "Levels");
  FluxelNode* slider = addNode(*tree, "Slider");
  FluxelNode* mix = addNode(*tree, "Blend");
  FluxelNode* keyer = addNode(*tree, "Luma Key");
  // This node is never connected, so the comparison also covers a node that nothing in the tree
  // reads.
  FluxelNode* loose = addNode(*tree, "Color");
  // Stops before the pointers are used if one of the class names gave no node.
  ASSERT_TRUE(invert && levels && slider && mix && keyer && loose);
  invert->connectInputAtIndexToNodeOutputIndex(0, source, 0);
  levels->connectInputAtIndexToNodeOutputIndex(0, invert, 0);
  levels->connectParameterAtIndexToNodeOutputIndex(5, slider, 0);  // Gamma from a host slider
  keyer->connectInputAtIndexToNodeOutputIndex(0, source, 0);
  mix->connectInputAtIndexToNodeOutputIndex(0, levels, 0);
  mix->connectInputAtIndexToNodeOutputIndex(1, keyer, 0);
  tree->connectInputAtIndexToNodeOutputIndex(0, mix, 0);
  levels->parameters()[8]->setBoolValue(true);
  // The value is set first and the node is told afterwards, so that it sees the new value when it
  // reacts.
  levels->valueChangedForParameter(levels->parameters()[8].get());
  invert->setBypassed(true);
  keyer->setCenterPoint({12.5, -3});
  tree->setLiveOutput(levels->outputs()[0].get());
  tree->connectionsWereModified();
  // Checks the setup: the comparison is meant to cover a Levels node whose connection type is not
  // 0, so the test stops if the edits above left it at 0.
  ASSERT_NE(levels->connectionType(), 0u);
  CascorEffectRef original = CascorEffectCreateWithFluxelTree(tree.get());
  CascorEffectRef copy = CascorEffectCopy(original);
  ASSERT_NE(copy, nullptr);
  const std::string document = serialized(original);
  EXPECT_EQ(firstDifference(serialized(copy), document), "");
  // The same holds for the copy of a tree read from that document.
  CascorEffectRef read = fromDocument(document);
  // The effect read back is compared with its own copy, not with the first document, so this
  // checks copying and not whether reading and writing again gives the same text.
  CascorEffectRef copyOfRead = CascorEffectCopy(read);
  EXPECT_EQ(firstDifference(serialized(copyOfRead), serialized(read)), "");
  for (CascorEffectRef e : {copyOfRead, read, copy, original}) CascorEffectRelease(e);
}

// ----- documents keep their tags and start at revision 0

// A document whose nodes carry the given tags: each tag is written as a
// placeholder and then replaced in the text, so that any value can be stored.
std::string documentWithTags(const std::vector<std::string>& tags) {
  auto tree = FluxelTree::create();
  FluxelNode* from = tree->allNodes()[0].get();
  for (size_t i = 0; i < tags.size(); ++i) {
    FluxelNode* node = addNode(*tree, "Invert");
    node->setName("n" + std::to_string(i));
    // Placeholders are 700000, 700001 and so on, one per node, so each can be found in the text by
    // its number. A requested tag in that range could be mistaken for the placeholder of another
    // node.
    node->setTag(int64_t(700000 + i));
    // Builds a chain: n0 reads the source, n1 reads n0, and the last node feeds the root.
    node->connectInputAtIndexToNodeOutputIndex(0, from, 0);
    from = node;
  }
  tree->connectInputAtIndexToNodeOutputIndex(0, from, 0);
  tree->connectionsWereModified();
  CascorEffectRef e = CascorEffectCreateWithFluxelTree(tree.get());
  std::string document = serialized(e);
  CascorEffectRelease(e);
  for (size_t i = 0; i < tags.size(); ++i) {
    const std::string placeholder = "<integer>" + std::to_string(700000 + i) + "</integer>";
    const size_t at = document.find(placeholder);
    EXPECT_NE(at, std::string::npos) << placeholder;
    // Only the first match is replaced. The check is needed because replace() at npos would throw,
    // and the EXPECT above does not end the function.
    if (at != std::string::npos) document.replace(at, placeholder.size(), "<integer>" + tags[i] + "</integer>");
  }
  return document;
}

// Finds the node by the name documentWithTags() gave it. The 0 returned after a failure is outside
// the range of freshTag(), so it cannot pass for a renewed tag.
int64_t tagOf(CascorEffectRef e, const std::string& name) {
  for (auto& node : CascorEffectGetNativeObj(e)->allNodes())
    if (node->name() == name) return node->tag();
  ADD_FAILURE() << "no node " << name;
  return 0;
}

// Both ends are inclusive, and the upper one is 2^31 - 4096. The stored tags 4095 and 2147479553
// lie just outside the two ends, so their staying shows that the range limits new tags and not
// stored ones.
bool freshTag(int64_t tag) { return tag >= 4096 && tag <= 2147479552; }

TEST(DocumentTags, StoredTagsStayAndOnlyZeroTakenOrOversizedTagsAreRenewed) {
  CascorRegisterNodeClasses();
  // The position in the list gives the node: "100" goes to n0 and "2147479553" to n8. The second
  // "5000", on n5, repeats the tag of n3, which is read first and keeps it.
  const std::string document =
      documentWithTags({"100", "4095", "-5", "5000", "0", "5000", "2147483647", "4294967296", "2147479553"});
  CascorEffectRef e = fromDocument(document);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(tagOf(e, "n0"), 100);
  EXPECT_EQ(tagOf(e, "n1"), 4095);
  EXPECT_EQ(tagOf(e, "n2"), -5);
  EXPECT_EQ(tagOf(e, "n3"), 5000);
  EXPECT_TRUE(freshTag(tagOf(e, "n4")));       // tag 0
  EXPECT_TRUE(freshTag(tagOf(e, "n5")));       // 5000 is taken by n3
  // 5000 lies inside the fresh range, so freshTag() alone would also accept an unchanged
  // duplicate.
  EXPECT_NE(tagOf(e, "n5"), 5000);
  EXPECT_EQ(tagOf(e, "n6"), 2147483647);
  // 4294967296 is 2^32, which cut to 32 bits would be 0; the tag has to be replaced, not
  // truncated.
  EXPECT_TRUE(freshTag(tagOf(e, "n7")));       // beyond 32 bits
  EXPECT_EQ(tagOf(e, "n8"), 2147479553);
  // Read again, the same document gives the same stored tags.
  CascorEffectRef again = fromDocument(document);
  EXPECT_EQ(tagOf(again, "n0"), 100);
  EXPECT_EQ(tagOf(again, "n2"), -5);
  CascorEffectRelease(again);
  // A copy keeps them; a negative tag is not written back, so it is renewed
  // when that document is read.
  CascorEffectRef copy = CascorEffectCopy(e);
  EXPECT_EQ(tagOf(copy, "n0"), 100);
  EXPECT_EQ(tagOf(copy, "n2"), -5);
  const std::string written = serialized(e);
  EXPECT_EQ(written.find("<integer>-5</integer>"), std::string::npos);
  CascorEffectRef reread = fromDocument(written);
  EXPECT_EQ(tagOf(reread, "n1"), 4095);
  EXPECT_TRUE(freshTag(tagOf(reread, "n2")));
  for (CascorEffectRef r : {reread, copy, e}) CascorEffectRelease(r);
}

TEST(DocumentRevision, ATreeReadFromADocumentStartsAtZero) {
  CascorRegisterNodeClasses();
  CascorEffectRef e = fromDocument(documentWithTags({"5000"}));
  ASSERT_NE(e, nullptr);
  FluxelTree* tree = CascorEffectGetNativeObj(e);
  // The text includes the comma and the closing bracket, so a revision such as 10 does not match.
  EXPECT_NE(tree->description().find(", rev.ID 0>"), std::string::npos) << tree->description();
  tree->incrementRevisionID();
  // One increment giving exactly 1 shows that the counter itself began at 0, not just the printed
  // text.
  EXPECT_EQ(tree->revisionID(), 1u);
  CascorEffectRelease(e);
}

}  // namespace
