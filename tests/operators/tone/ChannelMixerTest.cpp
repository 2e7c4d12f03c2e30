// The Channel Mixer's weights: the matrix entry model's edits reach the node
// (revision, notifications), copies own their weights, and documents carry
// them under nine keys or, from older versions, as a 36-byte blob.
#include <gtest/gtest.h>

#include <cstring>

#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelDocument.h"
#include "nodes/operators/FluxelOpNode_ChannelMixer.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/engine/TestNodes.h"

namespace {

using foundation::Ref;
using M = FluxelOpNode_ChannelMixer;

// Writes what older versions wrote: the legacy blob instead of the nine keys,
// and optionally only the input and parameters of the first version.
class LegacyMixerWriter : public M {
 public:
  using M::M;
  // The writer starts as a bare node with its own ports. A first-version document has one input
  // and leaves out the opacity parameter; otherwise the node has the three row inputs and the full
  // parameter list. Both forms carry the blob given here, whatever its size.
  static Ref<LegacyMixerWriter> make(foundation::Data blob, bool firstVersion) {
    auto writer = build<LegacyMixerWriter>(
        "legacy", kFluxelNodeType_Operator,
        firstVersion ? std::initializer_list<PortSpec>{{"input"}}
                     : std::initializer_list<PortSpec>{{"input"}, {"red mix values"}, {"green mix values"}, {"blue mix values"}},
        {{"color"}});
    // This node lends its parameter list and dies when the function returns. The writer gets
    // copies, so the two nodes never share parameter objects.
    Ref<M> model = M::create("model", nullptr);
    std::vector<Ref<FluxelParameter>> params;
    for (size_t i = 0; i < model->parameters().size(); ++i)
      if (!firstVersion || i != size_t(kOpacity)) params.push_back(model->parameters()[i]->copy());
    writer->setParameters(params);
    writer->blob = std::move(blob);
    return writer;
  }
  // Calls the encoder of FluxelNode and not that of M, so nothing M adds for itself is written and
  // the blob is the sole source of weights when the document is read.
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    FluxelNode::encodeWithCoder(coder);
    coder.encodeData(blob, kLegacyMixKey);
  }
  foundation::Data blob;
};

// Shifting the bits out byte by byte gives the same bytes on any host: 0.5f is 0x3F000000 and
// becomes 00 00 00 3F. A float that does not fit whole is dropped, so a size of 32 holds eight
// weights, and a size of 40 holds nine followed by four zero bytes.
foundation::Data littleEndian(const float (&values)[9], size_t size = 36) {
  foundation::Data d(size, 0);
  for (size_t i = 0; i < 9 && 4 * i + 3 < size; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b) d[4 * i + size_t(b)] = uint8_t(bits >> (8 * b));
  }
  return d;
}

// Saves a tree holding `node` and reads it back.
Ref<FluxelTree> roundTrip(FluxelNode* node, Ref<foundation::Error>* error) {
  // Registering here spares the callers a set-up of their own. The legacy test comes through here
  // once per case, so registering again has to be harmless.
  CascorRegisterNodeClasses();
  Ref<FluxelTree> tree = FluxelTree::create();
  tree->addNode(node);
  std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  EXPECT_TRUE(bytes.has_value());
  return FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, error);
}

// Searches by type because the tree can hold other nodes too. The result is null when there is no
// mixer, and it is not owned: the tree must outlive it.
M* mixerIn(FluxelTree* tree) {
  for (auto& n : tree->allNodes())
    if (auto* m = dynamic_cast<M*>(n.get())) return m;
  return nullptr;
}

// Observes for as long as it lives. The callback holds this object's address, so a recorder must
// stay where it was built, and the destructor has to remove the observer before that address goes
// stale.
struct Recorder {
  explicit Recorder(const char* name) {
    token = foundation::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this](const foundation::Notification& n) { objects.push_back(n.object.get()); });
  }
  ~Recorder() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }
  foundation::NotificationCenter::Token token;
  std::vector<foundation::Object*> objects;
};

TEST(ChannelMixer, ViewEditsReachTheNodeOnceEach) {
  Ref<FluxelTree> tree = FluxelTree::create(false);
  Ref<M> mixer = M::create("mix", nullptr);
  tree->addNode(mixer.get());
  FluxelChannelMixerModel* view = mixer->mixerView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->frame().size.width, 210);
  EXPECT_EQ(view->frame().size.height, 82);
  Recorder changed(FluxelParameterValueChangedNotification), started(FluxelCustomParamUIStartActionNotification);
  // Read after the node was added, so that the edit alone accounts for the difference.
  const uint64_t revision = tree->revisionID();
  // Weights are stored row by row: row 0, column 1 is index 0 * 3 + 1 = 1. With false as the last
  // argument the edit announces a changed value but no start of an action.
  view->editCell(0, 1, 0.5f, false);
  EXPECT_EQ(tree->revisionID(), revision + 1);
  EXPECT_EQ(mixer->mixerValues()[1], 0.5f);
  ASSERT_EQ(changed.objects.size(), 1u);
  EXPECT_EQ(changed.objects[0], mixer->parameters()[M::kMixerView].get());
  EXPECT_TRUE(started.objects.empty());
  // The reset goes through the same path to the node and also announces the start of an action.
  // The counts below are totals, so the second change includes the one from the cell edit.
  view->resetToIdentityPressed();
  EXPECT_EQ(mixer->mixerValues(), M::kIdentity);
  EXPECT_EQ(view->mixerFieldValues(), M::kIdentity);
  EXPECT_EQ(started.objects.size(), 1u);
  EXPECT_EQ(changed.objects.size(), 2u);
  // Row 3 would be index 3 * 3 + 0 = 9, one past the last weight.
  mixer->mixerValuesEditedAtRowColumnValue(view, 3, 0, 9.0f);  // not a cell: ignored
  EXPECT_EQ(mixer->mixerValues(), M::kIdentity);
}

TEST(ChannelMixer, ResetAndCopiesKeepTheirOwnWeights) {
  Ref<M> mixer = M::create("mix", nullptr);
  // An edit needs no view: the null sender is accepted and index 2 * 3 + 2 = 8 is set.
  mixer->mixerValuesEditedAtRowColumnValue(nullptr, 2, 2, 3.0f);
  Ref<FluxelNode> copyNode = mixer->copy();
  auto* copy = static_cast<M*>(copyNode.get());
  ASSERT_NE(copy->mixerView(), nullptr);
  EXPECT_NE(copy->mixerView(), mixer->mixerView());
  EXPECT_EQ(copy->mixerValues()[8], 3.0f);
  // Editing through the copy's own view shows that this view writes to the copy, not to the node
  // it was copied from.
  copy->mixerView()->editCell(0, 0, 2.0f, false);
  EXPECT_EQ(copy->mixerValues()[0], 2.0f);
  EXPECT_EQ(mixer->mixerValues()[0], 1.0f);
  // Resetting the parameter must restore both places that hold weights, the node and its view.
  mixer->parameters()[M::kMixerView]->resetToDefault();
  EXPECT_EQ(mixer->mixerValues(), M::kIdentity);
  EXPECT_EQ(mixer->mixerView()->mixerFieldValues(), M::kIdentity);
}

TEST(ChannelMixer, DocumentsCarryTheNineKeys) {
  Ref<M> mixer = M::create("mix", nullptr);
  mixer->mixerValuesEditedAtRowColumnValue(nullptr, 1, 2, -0.75f);
  Ref<foundation::Error> error;
  Ref<FluxelTree> tree = FluxelTree::create();
  tree->addNode(mixer.get());
  const std::string bytes = *FluxelDocument::dotCascorXMLDataRepresentation(*tree);
  // The bytes themselves are searched, because reading alone would not tell the nine keys from a
  // blob.
  for (int i = 0; i < 9; ++i) EXPECT_NE(bytes.find(M::mixerKey(i)), std::string::npos) << i;
  // An untouched mixer must survive the trip as well. This call also registers the node classes
  // before the direct read below.
  Ref<FluxelTree> back = roundTrip(M::create("again", nullptr).get(), &error);
  ASSERT_TRUE(back) << (error ? error->localizedDescription() : "");
  Ref<FluxelTree> read = FluxelDocument::treeFromDotCascorXMLData(bytes, nullptr, &error);
  ASSERT_TRUE(read);
  M* decoded = mixerIn(read.get());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->mixerValues(), mixer->mixerValues());
  ASSERT_NE(decoded->mixerView(), nullptr);
  EXPECT_EQ(decoded->mixerView()->mixerFieldValues(), mixer->mixerValues());
}

TEST(ChannelMixer, LegacyBlobsReadOrFailTheDocument) {
  // These values are exact in binary, so they can be compared with EXPECT_EQ. Zeros, a negative
  // value and uneven diagonal entries make a swapped index show.
  const float values[9] = {0.5f, 0.25f, 0, 0, 1, 0, -1, 0, 2};
  struct Case {
    size_t size;
    bool firstVersion;
    bool reads;
  } cases[] = {{36, false, true}, {36, true, true}, {32, false, false}, {40, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, first version " << c.firstVersion);
    Ref<foundation::Error> error;
    Ref<LegacyMixerWriter> writer = LegacyMixerWriter::make(littleEndian(values, c.size), c.firstVersion);
    Ref<FluxelTree> tree = roundTrip(writer.get(), &error);
    if (!c.reads) {
      EXPECT_FALSE(tree);
      ASSERT_TRUE(error);
      // A bad blob fails the whole document with this message; the mixer is not quietly given
      // default weights.
      EXPECT_NE(error->localizedDescription().find("invalid decoded mixer data size"), std::string::npos)
          << error->localizedDescription();
      continue;
    }
    ASSERT_TRUE(tree) << (error ? error->localizedDescription() : "");
    M* decoded = mixerIn(tree.get());
    ASSERT_NE(decoded, nullptr);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(decoded->mixerValues()[size_t(i)], values[i]) << i;
    // The first-version case was written with one input and two parameters, yet it has to come
    // back with the current four and three.
    ASSERT_EQ(decoded->inputCount(), 4);
    EXPECT_EQ(decoded->nameOfInputAtIndex(3), "blue mix values");
    EXPECT_EQ(decoded->inputs()[3]->owner(), decoded);
    ASSERT_EQ(decoded->parameters().size(), 3u);
    EXPECT_EQ(decoded->parameters()[M::kOpacity]->name(), "Effect opacity");
    // When the document had no opacity, reading supplies 1, the full effect, so an old mixer keeps
    // its look.
    EXPECT_EQ(decoded->parameters()[M::kOpacity]->floatValue(), 1.0f);
    EXPECT_NE(decoded->mixerView(), nullptr);
  }
}

}  // namespace
