// Documents that once broke the reader (found by the fuzz targets in fuzz/),
// kept in data/fuzz/, and the limits of what a document may hold. Each kept
// document must read as its table entry says, without a crash, hang or leak
// (the sanitizer run checks the last); a tree that reads must write and read
// back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DocumentTestSupport.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/Format.h"

using foundation::Ref;

namespace {

std::string readFinding(const std::string& name) {
  const char* dir = std::getenv("CASCOR_TEST_DATA");
  std::ifstream in(std::string(dir ? dir : CASCOR_DOCUMENTS_TEST_DATA) + "/fuzz/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Finding {
  const char* file;
  bool reads;                // a tree comes back
  const char* errorContains; // when it does not: part of the error's text
};

void PrintTo(const Finding& f, std::ostream* os) { *os << f.file; }

class DocumentFindingTest : public DocumentTest, public ::testing::WithParamInterface<Finding> {
 protected:
  void expectResult(const Ref<FluxelTree>& tree, const Ref<foundation::Error>& error) {
    const Finding& f = GetParam();
    if (!f.reads) {
      EXPECT_FALSE(tree);
      ASSERT_TRUE(error);
      EXPECT_NE(error->localizedDescription().find(f.errorContains), std::string::npos)
          << error->localizedDescription();
      return;
    }
    ASSERT_TRUE(tree) << (error ? error->localizedDescription() : "");
    tree->arbFragProgRepresentation();
    EXPECT_TRUE(roundTrip(*tree));
  }
};

}  // namespace

TEST_P(DocumentFindingTest, ReadsAsExpected) {
  Ref<foundation::Error> error;
  Ref<FluxelTree> tree = FluxelDocument::treeFromDotCascorXMLData(readFinding(GetParam().file), nullptr, &error);
  expectResult(tree, error);
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, DocumentFindingTest,
    ::testing::Values(
        // The root object is an input linked to an output: the two held each other and were never freed.
        Finding{"linked-ports-outside-a-tree.cascor", false, "root object is not an effect"}));

// Chains are not limited: generation, archiving and copies walk them without
// recursion, so a chain of over ten thousand nodes writes and reads.
TEST_F(DocumentTest, LongChainsRead) {
  Ref<FluxelTree> tree = FluxelTree::create(true);
  FluxelNode* previous = tree->allNodes()[0].get();  // the source node
  const FluxelNodeClass* invert = FluxelNodeRegistry::nodeClassNamed("Invert");
  ASSERT_TRUE(invert);
  const size_t length = 10001;
  for (size_t i = 1; i < length; ++i) {
    Ref<FluxelNode> node = invert->makeNode(foundation::format("n%zu", i), tree.get());
    tree->addNode(node.get());
    node->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    previous = node.get();
  }
  tree->rootInput()->connectToOutput(previous->outputs()[0].get());
  EXPECT_EQ(FluxelDocument::longestChainLength(*tree), length);
  Ref<FluxelTree> read = roundTrip(*tree);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->allNodes().size(), length);
  EXPECT_EQ(read->arbFragProgRepresentation(), tree->arbFragProgRepresentation());
}

// A document of more nodes than the limit (blank source nodes here) is refused.
TEST_F(DocumentTest, MoreNodesThanTheLimitAreAnError) {
  const size_t count = FluxelDocument::kMaximumNodeCount + 1;
  std::string objects = "<string>$null</string>"
      "<dict><key>$class</key><dict><key>CF$UID</key><integer>4</integer></dict>"
      "<key>FluxelTree::input</key><dict><key>CF$UID</key><integer>2</integer></dict>"
      "<key>FluxelTree::allNodes</key><dict><key>CF$UID</key><integer>3</integer></dict></dict>"
      "<dict><key>$class</key><dict><key>CF$UID</key><integer>5</integer></dict></dict>"
      "<dict><key>$class</key><dict><key>CF$UID</key><integer>6</integer></dict><key>NS.objects</key><array>";
  for (size_t i = 0; i < count; ++i) objects += foundation::format("<dict><key>CF$UID</key><integer>%zu</integer></dict>", 8 + i);
  objects += "</array></dict>";
  for (const char* name : {"FluxelTree", "FluxelInput", "NSMutableArray", "FluxelTextureSourceNode"})
    objects += foundation::format("<dict><key>$classname</key><string>%s</string></dict>", name);
  for (size_t i = 0; i < count; ++i)
    objects += "<dict><key>$class</key><dict><key>CF$UID</key><integer>7</integer></dict></dict>";
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>$archiver</key><string>NSKeyedArchiver</string><key>$objects</key><array>" + objects +
      "</array><key>$top</key><dict><key>FluxelTree</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>"
      "<key>$version</key><integer>100000</integer></dict></plist>";
  Ref<foundation::Error> error;
  EXPECT_FALSE(FluxelDocument::treeFromDotCascorXMLData(document, nullptr, &error));
  ASSERT_TRUE(error);
  const std::string reason = foundation::format("the effect holds %zu nodes, more than %zu", count, count - 1);
  EXPECT_NE(error->localizedDescription().find(reason), std::string::npos) << error->localizedDescription();
}

// The writer refuses what the reader would, with the same reason.
TEST_F(DocumentTest, MoreNodesThanTheLimitAreNotWritten) {
  Ref<FluxelTree> tree = FluxelTree::create(false);
  for (size_t i = 0; i <= FluxelDocument::kMaximumNodeCount; ++i) {
    Ref<FluxelNode> node = FluxelTextureSourceNode::createWithTextureUnit("", 1);
    tree->addNode(node.get());
  }
  Ref<foundation::Error> error;
  EXPECT_FALSE(FluxelDocument::dotCascorXMLDataRepresentation(*tree, &error));
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription().find(foundation::format("the effect holds %zu nodes, more than %zu",
                                                                  FluxelDocument::kMaximumNodeCount + 1,
                                                                  FluxelDocument::kMaximumNodeCount)),
            std::string::npos)
      << error->localizedDescription();
}
