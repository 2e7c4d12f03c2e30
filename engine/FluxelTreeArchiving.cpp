// Archiving of the tree: the keys FluxelTree writes into an effect document,
// in order, and its reading with the defaults of older documents.
//
// Reading is cycle-safe and keeps outside input from reaching into the
// graph: the ports read their archived links into a FluxelArchiveReadSession;
// once every key is read, the tree refuses a document in which one port or
// parameter is held twice, makes only the links between its own ports, and
// refuses a document whose links form a cycle.
#include <algorithm>
#include <unordered_set>

#include "engine/FluxelArchiveReadSession.h"
#include "engine/FluxelArchiveValues.h"
#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Log.h"

using foundation::Object;
using foundation::Ref;
using foundation::Value;

namespace {

const char* const kInput = "FluxelTree::input";
const char* const kAllNodes = "FluxelTree::allNodes";
const char* const kName = "FluxelTree::name";
const char* const kPubMetadata = "FluxelTree::pubMetadata";
const char* const kPubInterface = "FluxelTree::pubInterface";
const char* const kLiveOutput = "FluxelTree::liveOutput";
const char* const kGlobalScaleFactor = "FluxelTree::globalScaleFactor";
const char* const kCenterPoint = "FluxelTree::centerPoint";
const char* const kOriginPoint = "FluxelTree::originPoint";
const char* const kOutputChMask = "FluxelTree::outputChMask_i";
const char* const kBuildVersion = "FluxelTree::buildVersion";
const char* const kFileFormatVersion = "FluxelTree::fileFormatVersion";
const char* const kLegacyAuthor = "FluxelTree::author";
const char* const kLegacyDescription = "FluxelTree::description";

const char* const kFileFormatVersionText = "20080820.0";

// The ports of a decoded graph, each of which must have one owner.
class ArchivedGraphPorts {
 public:
  // The tree's root input is claimed first, so a node that also lists it among its own ports is
  // refused.
  ArchivedGraphPorts(foundation::KeyedUnarchiver& coder, FluxelInput* root) : coder_(coder) { addInput(root); }

  void addNode(const FluxelNode& node) {
    for (auto& in : node.inputs()) addInput(in.get());
    for (auto& out : node.outputs()) {
      claim(out.get());
      outputs_.insert(out.get());
    }
    for (auto& p : node.parameters()) {
      claim(p.get());
      // An input that belongs to a parameter counts as a port too, so links into it can be
      // restored. It must not also appear in the node's inputs(), or it would be claimed twice.
      if (p->input()) addInput(p->input());
    }
  }

  bool holdsInput(const FluxelInput* in) const { return inputs_.count(in) != 0; }
  bool holdsOutput(const FluxelOutput* out) const { return outputs_.count(out) != 0; }

 private:
  void addInput(FluxelInput* in) {
    claim(in);
    inputs_.insert(in);
  }
  void claim(const Object* object) {
    // One set serves inputs, outputs and parameters alike, so an object found in two different
    // roles is caught as well as one found in two nodes.
    if (!seen_.insert(object).second)
      coder_.failWithError("a port or parameter of the effect is held by two owners");
  }

  foundation::KeyedUnarchiver& coder_;
  std::unordered_set<const Object*> seen_;
  std::unordered_set<const FluxelInput*> inputs_;
  std::unordered_set<const FluxelOutput*> outputs_;
};

}  // namespace

void FluxelTree::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  std::lock_guard<std::recursive_mutex> lock(encodingLock_);
  // A tree without a root input writes no keys; on reading, the absent input leads to the fallback
  // tree with a default source.
  if (!input_) return;
  coder.encodeObject(Value(Ref<Object>(input_)), kInput);
  coder.encodeObject(Value(FluxelArchiveValues::arrayOf(allNodes_)), kAllNodes, foundation::ArchiveClass::MutableArray);
  coder.encodeObject(Value(name_), kName);
  coder.encodeObject(Value(publishedMetadata_), kPubMetadata, foundation::ArchiveClass::MutableDictionary);
  coder.encodeObject(Value(publishedInterface_), kPubInterface, foundation::ArchiveClass::MutableDictionary);
  coder.encodeConditionalObject(liveOutput_, kLiveOutput);
  coder.encodeDouble(scaleFactor_, kGlobalScaleFactor);
  coder.encodePoint({centerPoint_.x, centerPoint_.y}, kCenterPoint);
  coder.encodeInt32(int32_t(outputChMask_), kOutputChMask);
  coder.encodeObject(Value(systemBuildVersion()), kBuildVersion);
  coder.encodeObject(Value(kFileFormatVersionText), kFileFormatVersion);
}

void FluxelTree::initWithCoder(foundation::KeyedUnarchiver& coder) {
  std::lock_guard<std::recursive_mutex> lock(encodingLock_);
  // Must exist before the first decode: reading the root and the nodes fills it with links, which
  // become connections only near the end.
  FluxelArchiveReadSession session;
  Ref<FluxelInput> root = coder.decodeObjectOfClassForKey<FluxelInput>(kInput);
  // Tells a missing list from an empty one: an empty list is a valid tree with no nodes, a missing
  // one takes the fallback below.
  const bool hasNodeList = !coder.decodeObjectForKey(kAllNodes).isNull();
  std::vector<Ref<FluxelNode>> nodes = FluxelArchiveValues::decodeObjectsOfClass<FluxelNode>(coder, kAllNodes);
  name_ = coder.decodeStringForKey(kName);
  if (!root || !hasNodeList) {
    foundation::logMessage("*** %s: archiver keys missing (name '%s')", "-[FluxelTree initWithCoder:]",
                           name_.c_str());
    // The fallback gives a tree with no name, a default source and revision 1 instead of an error.
    // The decoded root and nodes are not adopted, nor are their links made.
    name_.clear();
    addDefaultSourceNode();
    revisionID_ = 1;
    return;
  }

  // The metadata key alone decides for both dictionaries. When it is present, a dictionary that
  // cannot be decoded becomes empty and the legacy keys are not consulted.
  if (coder.containsValueForKey(kPubMetadata)) {
    publishedMetadata_ = FluxelArchiveValues::decodePropertyListDictionary(coder, kPubMetadata).value_or(foundation::Dictionary());
    publishedInterface_ = FluxelArchiveValues::decodePropertyListDictionary(coder, kPubInterface).value_or(foundation::Dictionary());
  } else {
    publishedMetadata_.clear();
    publishedInterface_.clear();
    Value author = coder.decodeObjectForKey(kLegacyAuthor);
    Value description = coder.decodeObjectForKey(kLegacyDescription);
    setAuthorString(author.isString() ? std::optional<std::string>(author.string()) : std::nullopt);
    setDescriptionString(description.isString() ? std::optional<std::string>(description.string()) : std::nullopt);
  }
  Ref<FluxelOutput> live = coder.decodeObjectOfClassForKey<FluxelOutput>(kLiveOutput);
  // A negative stored mask becomes 0. Without the clamp, -1 would widen to a 64-bit mask with
  // every bit set.
  setOutputChannelMaskValue(uint64_t(std::max<int32_t>(0, coder.decodeInt32ForKey(kOutputChMask))));
  scaleFactor_ = coder.containsValueForKey(kGlobalScaleFactor) ? coder.decodeDoubleForKey(kGlobalScaleFactor) : 1.0;
  if (coder.containsValueForKey(kCenterPoint)) {
    foundation::Point p = coder.decodePointForKey(kCenterPoint);
    centerPoint_ = {p.x, p.y};
  } else if (coder.containsValueForKey(kOriginPoint)) {
    foundation::Point p = coder.decodePointForKey(kOriginPoint);
    // Older documents hold an origin instead of a centre, so a fixed offset is added: an origin of
    // (25, -2) gives (80, 20), the same point as the default below.
    centerPoint_ = {p.x + 55, p.y + 22};
  } else {
    centerPoint_ = {80, 20};
  }

  // Every key is read: check the graph, then take the nodes and their links.
  ArchivedGraphPorts ports(coder, root.get());
  // A node listed twice hands in its ports once; without this set its second mention would look
  // like a second owner.
  std::unordered_set<const FluxelNode*> listed;
  for (auto& node : nodes)
    if (listed.insert(node.get()).second) ports.addNode(*node);
  // The old root input lets go of this tree before it is replaced, so it keeps no owner if
  // something else still holds it.
  input_->setOwner(nullptr);
  input_ = root;
  input_->setOwner(this);
  // Stored tags stay (hosts name nodes by them); tag 0, a tag already taken
  // and one beyond 32 bits are drawn afresh.
  for (auto& node : nodes) adoptNode(node.get());
  size_t dropped = 0;
  // Both ends must belong to this effect. A link with one foreign end is counted and dropped, and
  // reading goes on; only double ownership and cycles are reported as errors.
  for (const auto& [in, out] : session.deferredConnections()) {
    if (ports.holdsInput(in.get()) && ports.holdsOutput(out.get())) {
      in->restoreConnection(out.get());
    } else {
      ++dropped;
    }
  }
  if (dropped)
    foundation::logMessage("** Cascor unarchive: %zu connections to ports outside the effect were dropped", dropped);
  std::vector<FluxelNode*> members;
  members.reserve(allNodes_.size());
  for (auto& node : allNodes_) members.push_back(node.get());
  // Runs after the last link is restored, because a cycle shows only once its closing link is in
  // place.
  if (FluxelGraphWalk::containsCycle(members)) coder.failWithError("the effect's connections form a cycle");
  liveOutput_ = live && ports.holdsOutput(live.get()) ? live.get() : nullptr;

  updateHostValuesInfoArrays();
  setRevisionIDQuietly(0);
}
