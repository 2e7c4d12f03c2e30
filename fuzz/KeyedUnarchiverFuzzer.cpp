// Fuzz target: keyed archives (the pasteboard and document container) read
// with a few archivable classes, an alias and a delegate that substitutes
// classes, as hosts read them.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "platform/foundation/KeyedUnarchiver.h"

using namespace foundation;

namespace {

// Reads every kind of key the unarchiver offers. It keeps no references to
// other objects, so archives with cycles between objects free cleanly.
class FuzzNode : public Object, public Coding {
 public:
  std::string archiveClassName() const override { return "TestNode"; }
  void encodeWithCoder(KeyedArchiver&) const override {}
  void initWithCoder(KeyedUnarchiver& c) override {
    std::string name = c.decodeStringForKey("TestNode::name");
    int32_t tag = c.decodeInt32ForKey("TestNode::tag");
    bool bypassed = c.decodeBoolForKey("TestNode::bypassed");
    float gain = c.decodeFloatForKey("TestNode::gain");
    double scale = c.decodeDoubleForKey("TestNode::scale");
    Point center = c.decodePointForKey("TestNode::center");
    Data blob = c.decodeDataForKey("TestNode::blob");
    c.decodeObjectOfClassForKey<FuzzNode>("TestNode::owner");
    Array inputs = c.decodeArrayForKey("TestNode::inputs");
    if (c.containsValueForKey("TestNode::fail")) c.failWithError("asked to fail");
    summary = name.size() + size_t(tag) + bypassed + (gain > scale) + (center.x < center.y) + blob.size() + inputs.size();
  }
  size_t summary = 0;
};

class FuzzTree : public Object, public Coding {
 public:
  std::string archiveClassName() const override { return "TestTree"; }
  void encodeWithCoder(KeyedArchiver&) const override {}
  void initWithCoder(KeyedUnarchiver& c) override {
    std::string name = c.decodeStringForKey("TestTree::name");
    Array nodes = c.decodeArrayForKey("TestTree::nodes");
    c.decodeObjectOfClassForKey<FuzzNode>("TestTree::root");
    c.decodeObjectOfClassForKey<FuzzNode>("TestTree::liveOutput");
    Dictionary info = c.decodeDictionaryForKey("TestTree::info");
    Point center = c.decodePointForKey("TestTree::center");
    double scale = c.decodeDoubleForKey("TestTree::scale");
    int64_t version = c.decodeInt64ForKey("TestTree::version");
    // A nested archive in a data value, as documents carry them.
    Data nested = c.decodeDataForKey("TestTree::archive");
    if (!nested.empty()) {
      std::optional<Value> inner = KeyedUnarchiver::unarchiveObjectWithData(
          std::string_view(reinterpret_cast<const char*>(nested.data()), nested.size()), nullptr);
      (void)inner;
    }
    summary = name.size() + nodes.size() + info.size() + (center.y < scale) + size_t(version);
  }
  size_t summary = 0;
};

// Names "Retired..." classes as TestNode, the way a document reader maps
// classes of older versions.
class FuzzDelegate : public KeyedUnarchiverDelegate {
 public:
  std::optional<std::string> unarchiverCannotDecodeObjectOfClassNameOriginalClasses(
      KeyedUnarchiver&, const std::string& className, const std::vector<std::string>& classes) override {
    if (className.rfind("Retired", 0) == 0) return std::string("TestNode");
    for (const std::string& c : classes)
      if (c == "TestGraph") return std::string("TestTree");
    return std::nullopt;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  ArchiveClassRegistry::shared().registerAlias("TestNodeRetired", "TestNode");
  ArchiveClassRegistry::shared().registerAlias("GSMutableArray", "NSMutableArray");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ref<Error> error;
  std::unique_ptr<KeyedUnarchiver> unarchiver = KeyedUnarchiver::create(fuzz::bytesAsText(data, size), &error);
  if (!unarchiver) return 0;
  FuzzDelegate delegate;
  unarchiver->setDelegate(&delegate);
  unarchiver->registerClass("TestNode", [] { return Ref<Object>(make<FuzzNode>()); });
  unarchiver->registerClass("TestTree", [] { return Ref<Object>(make<FuzzTree>()); });
  std::optional<Value> root = unarchiver->decodeTopLevelObjectForKey("root", &error);
  // A second top-level read answers the objects already made.
  std::optional<Value> again = unarchiver->decodeTopLevelObjectForKey("root", &error);
  unarchiver->finishDecoding();
  return 0;
}
