/*
 * Keeps an effect's node graph consistent and gives its nodes the names they use in program text.
 * Membership is held three ways, in the ordered list, the member set and the tag counts, which
 * insertNode and deleteNode must change together. Edits that affect the result raise the revision
 * number. Connection changes also renumber the sort levels, re-sort the list and then let each
 * node react. The naming calls for temporaries and outputs pass to the generation context, which
 * has to be installed first, while host-value operands are worked out from the slot counts and the
 * current dialect.
 */
#include "engine/FluxelTree.h"

#include "engine/FluxelProgramDialect.h"

#include <algorithm>
#include <atomic>

#include "engine/CascorVersion.h"
#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelNodeTagGenerator.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelProgramGenerationContext.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationQueue.h"

using foundation::Ref;

const char* const FluxelTree::kMetadataKeyDescription = "description";
const char* const FluxelTree::kMetadataKeyAuthor = "author";

FluxelTree::FluxelTree() : FluxelTree(true) {}

namespace {
// Numbers start at 1, and the counter is atomic so that trees made on different threads still get
// different ones.
uint64_t nextTreeSerialNumber() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}
}  // namespace

FluxelTree::FluxelTree(bool addDefaultNode) : serialNumber_(nextTreeSerialNumber()) {
  allNodes_.reserve(16);
  input_ = foundation::make<FluxelInput>(kFluxelPortDataType_Color, "Final output");
  input_->setOwner(this);
  if (addDefaultNode) addDefaultSourceNode();
  // Set after the default node is added, because addNode raises the revision; a new tree thus
  // starts at 1 with or without that node.
  revisionID_ = 1;
  scaleFactor_ = 1.0;
}

Ref<FluxelTree> FluxelTree::create(bool addDefaultNode) { return foundation::make<FluxelTree>(addDefaultNode); }

void FluxelTree::addDefaultSourceNode() {
  Ref<FluxelNode> source = FluxelTextureSourceNode::classDescriptor().makeNode("source", this);
  if (!source) return;
  source->setCenterPoint({300, 300});
  addNode(source.get());
  if (!source->outputs().empty()) input_->connectToOutput(source->outputs()[0].get());
  centerPoint_ = {300, 50};
}

FluxelTree::~FluxelTree() {
  std::lock_guard<std::recursive_mutex> lock(encodingLock_);
  input_->disconnect();
  input_->setOwner(nullptr);
  input_.reset();
  // Nodes may outlive the tree (held by an undo step, say): break their
  // connections so no cycle of holds keeps them, and clear their owner.
  NodeList nodes = std::move(allNodes_);
  for (auto& node : nodes) node->disconnectAll();
  // Clearing the owner makes a texture source node give its image count back to this tree. That
  // works here because slots_ is destroyed only after this body ends.
  for (auto& node : nodes)
    if (node->owner() == this) node->setOwner(nullptr);
}

std::string FluxelTree::description() const {
  return foundation::format("<%s: %p -- %s, %ld nodes, rev.ID %ld>", className().c_str(),
                            static_cast<const void*>(this), name_.c_str(), long(allNodes_.size()), long(revisionID_));
}

const std::string& FluxelTree::systemBuildVersion() {
  static const std::string version = [] {
    return foundation::format("%d.%d", int(kCascorVersionMajor), int(kCascorVersionMinor));
  }();
  return version;
}

FluxelNode* FluxelTree::nodeWithTag(int64_t tag) const {
  // The count table answers a miss without scanning the list. Should two members share a tag, the
  // first in list order is returned.
  if (!tagCounts_.count(tag)) return nullptr;
  for (auto& node : allNodes_)
    if (node->tag() == tag) return node.get();
  return nullptr;
}

// Runs after the node has taken its new tag, so the count moves from oldTag to node->tag(). Nodes
// that are not members are ignored, since they have no entry to move.
void FluxelTree::nodeDidChangeTag(const FluxelNode* node, int64_t oldTag) {
  if (!containsNode(node)) return;
  if (auto it = tagCounts_.find(oldTag); it != tagCounts_.end() && --it->second == 0) tagCounts_.erase(it);
  ++tagCounts_[node->tag()];
}

void FluxelTree::insertNode(FluxelNode* node,
                            int64_t (*chooseTag)(int64_t, const std::function<bool(int64_t)>&)) {
  if (!node || containsNode(node)) return;
  node->setOwner(this);
  // The tag is chosen before the node's own tag is entered in the index; otherwise the node would
  // find its own proposal taken.
  const int64_t tag = chooseTag(node->tag(), [this](int64_t t) { return tagCounts_.count(t) != 0; });
  allNodes_.emplace_back(node);
  members_.insert(node);
  // Entered under the old tag first, because setTag reports the change to nodeDidChangeTag, which
  // expects a member with an entry. If the old tag is 7 and another member has 7, its count goes
  // to 2 here and back to 1 when the new tag is set. This is why the index keeps counts and not
  // just a set of tags.
  ++tagCounts_[node->tag()];
  node->setTag(tag);  // moves the index entry to the new tag
  incrementRevisionID();
}

void FluxelTree::insertNodes(const NodeList& nodes, void (FluxelTree::*insert)(FluxelNode*)) {
  for (auto& node : nodes) {
    if (!node || containsNode(node.get())) continue;
    const uint64_t revision = revisionID_;
    (this->*insert)(node.get());
    // Undoes the increment of the single insertion so that a batch counts as one change: three
    // nodes added at revision 5 leave the tree at 6. The final increment also happens when the
    // list is empty or all its nodes are skipped.
    revisionID_ = revision;
  }
  incrementRevisionID();
}

void FluxelTree::addNode(FluxelNode* node) { insertNode(node, &FluxelNodeTagGenerator::availableTag); }

void FluxelTree::addNodes(const NodeList& nodes) { insertNodes(nodes, &FluxelTree::addNode); }

void FluxelTree::adoptNode(FluxelNode* node) { insertNode(node, &FluxelNodeTagGenerator::keptOrAvailableTag); }

void FluxelTree::adoptNodes(const NodeList& nodes) { insertNodes(nodes, &FluxelTree::adoptNode); }

void FluxelTree::deleteNode(FluxelNode* node) {
  if (!node || !containsNode(node)) return;
  // The list may hold the last reference to the node, which is still used after it is erased from
  // there.
  Ref<FluxelNode> keepAlive(node);
  if (liveOutput_ && liveOutput_->ownerNode() == node) liveOutput_ = nullptr;
  node->disconnectAll();
  // The node leaves the tree for good: it must neither reach the tree nor
  // keep a host-value slot in use (slot-binding nodes release it in setOwner).
  if (auto it = tagCounts_.find(node->tag()); it != tagCounts_.end() && --it->second == 0) tagCounts_.erase(it);
  members_.erase(node);
  // Relies on members_ and allNodes_ holding the same nodes: the check on entry asks the set, and
  // erasing at end() would be undefined.
  allNodes_.erase(std::find(allNodes_.begin(), allNodes_.end(), node));
  node->setOwner(nullptr);
  incrementRevisionID();
}

// Takes each node out of the wiring but leaves it in the tree, and bridges the gap through its
// first input and first output: A -> N -> B becomes A -> B. Further inputs and outputs keep their
// connections.
void FluxelTree::detachNodesFromTree(const NodeList& nodes) {
  for (auto& node : nodes) {
    if (!node) continue;
    FluxelInput* in0 = node->inputs().empty() ? nullptr : node->inputs()[0].get();
    FluxelOutput* out0 = node->outputs().empty() ? nullptr : node->outputs()[0].get();
    // Both ends are noted and held before anything is disconnected, as the links are the only
    // record of what was joined.
    Ref<FluxelOutput> upstream = in0 ? in0->connectedOutput() : nullptr;
    std::vector<Ref<FluxelInput>> consumers;
    if (out0) consumers = out0->connectedInputs();
    if (in0) in0->disconnect();
    for (auto& c : consumers) c->disconnect();
    // Bridging needs a colour input, or an input of the same type as the first output. Otherwise
    // the former consumers stay unconnected.
    const bool typesFit =
        in0 && (in0->type() == kFluxelPortDataType_Color || (out0 && in0->type() == out0->type()));
    if (upstream && typesFit)
      for (auto& c : consumers) c->connectToOutput(upstream.get());
  }
  incrementRevisionID();
}

void FluxelTree::sortNodesByLevel() {
  // The stable sort keeps nodes of equal level in their present order, so an edit does not shuffle
  // unrelated nodes.
  std::stable_sort(allNodes_.begin(), allNodes_.end(),
                   [](const Ref<FluxelNode>& a, const Ref<FluxelNode>& b) { return a->compareSortLevelTo(*b) < 0; });
}

void FluxelTree::connectionsWereModified() {
  incrementRevisionID();
  // Old levels are wiped from all nodes before numbering starts again at the root, so none from
  // the previous wiring can influence the sort.
  for (auto& node : allNodes_) node->clearSortLevel();
  if (FluxelNode* root = input_->connectedNode()) root->setSortLevel(1);
  sortNodesByLevel();
  NodeList nodes = allNodes_;  // a node's reaction may edit the tree
  for (auto& node : nodes) node->nodeConnectionsWereModified();
}

FluxelTree::NodeList FluxelTree::findNodesStartingFromInputWithSuperclass(const FluxelInput* input,
                                                                          const FluxelNodeClass* nodeClass) const {
  NodeList found;
  found.reserve(32);
  if (!input) return found;
  FluxelGraphWalk::walkUpstream(input->connectedNode(), [&](FluxelNode* n) {
    // A null class means no filter: every node reached is listed.
    if (!nodeClass || n->nodeClass().isSubclassOf(*nodeClass)) found.emplace_back(n);
  });
  return found;
}

FluxelTree::NodeList FluxelTree::findRootConnectedNodesWithSuperclass(const FluxelNodeClass* nodeClass) const {
  return findNodesStartingFromInputWithSuperclass(input_.get(), nodeClass);
}

std::optional<FluxelTree::NodeList> FluxelTree::findRootConnectedNodesThatAcknowledgeBoolSelector(
    const NodeTest& test) const {
  // Lets a caller tell an unconnected root (none) from a connected one where no node passes the
  // test (an empty list).
  if (!input_->isConnected()) return std::nullopt;
  NodeList found;
  found.reserve(32);
  FluxelGraphWalk::walkUpstream(input_->connectedNode(), [&](FluxelNode* n) {
    if (test(*n)) found.emplace_back(n);
  });
  return found;
}

void FluxelTree::setInEditing(bool editing) {
  if (editing == isInEditing_) return;
  isInEditing_ = editing;
  // Setting the same owner again runs each node's setOwner override, giving it a chance to respond
  // to the new editing state. A texture source node already counted here keeps its single count.
  // The list is copied in case such a response changes it.
  NodeList nodes = allNodes_;
  for (auto& node : nodes) node->setOwner(this);
}

void FluxelTree::setLiveOutput(FluxelOutput* output) {
  if (output == liveOutput_) return;
  // A plain pointer that does not keep the output alive; deleteNode clears it when the owning node
  // goes.
  liveOutput_ = output;
  incrementRevisionID();
}

void FluxelTree::setOutputChannelMask(const std::optional<std::string>& mask) {
  // An absent mask equals none of the letters, so it ends as 0 just like an unknown string.
  // Setting the value already in force leaves the revision alone.
  uint64_t value = 0;
  if (mask == "r") value = 1;
  else if (mask == "g") value = 2;
  else if (mask == "b") value = 3;
  else if (mask == "a") value = 4;
  if (value == outputChMask_) return;
  outputChMask_ = value;
  incrementRevisionID();
}

std::optional<std::string> FluxelTree::outputChannelMask() const {
  static const char* const names[] = {nullptr, "r", "g", "b", "a"};
  // The range check also keeps the null first entry of the table from reaching the std::string
  // constructor.
  if (outputChMask_ == 0 || outputChMask_ > 4) return std::nullopt;
  return std::string(names[outputChMask_]);
}

uint64_t FluxelTree::revisionID() {
  if (revisionID_ == 0) revisionID_ = 1;
  return revisionID_;
}

bool FluxelTree::postUIChangeNotificationForNodeUserInfo(FluxelNode* node, const foundation::Dictionary* userInfo) {
  if (!isInEditing_) return false;
  foundation::Notification note{FluxelNodeUIChangeNotification, Ref<foundation::Object>(node),
                                userInfo ? *userInfo : foundation::Dictionary()};
  const foundation::Value* typesChanged = userInfo ? userInfo->find(FluxelNodeConnectorTypesWereModified) : nullptr;
  // While a program is being created, or when connector types changed, the notification is left
  // for idle time so that observers do not run in the middle of that work. The answer is then
  // false, the same as when not editing, so false does not mean that nothing will be sent.
  if (isProgramBeingCreated() || (typesChanged && typesChanged->boolValue())) {
    foundation::NotificationQueue::defaultQueue().enqueueWhenIdle(
        std::move(note), foundation::NotificationQueue::CoalesceOnName | foundation::NotificationQueue::CoalesceOnSender);
    return false;
  }
  foundation::NotificationCenter::defaultCenter().post(note);
  return true;
}

namespace {

// A missing key and a value that is not a string both read as an empty string.
std::string stringOr(const foundation::Dictionary& d, const char* key) {
  const auto* s = d[key].asString();
  return s ? *s : std::string();
}

}  // namespace

std::string FluxelTree::descriptionString() const { return stringOr(publishedMetadata_, kMetadataKeyDescription); }
std::string FluxelTree::authorString() const { return stringOr(publishedMetadata_, kMetadataKeyAuthor); }
void FluxelTree::setDescriptionString(const std::optional<std::string>& s) {
  // An absent text is stored as an empty string and the key stays, whereas a null value given to
  // setMetadataValueForKey removes the key.
  publishedMetadata_.set(kMetadataKeyDescription, s.value_or(""));
}
void FluxelTree::setAuthorString(const std::optional<std::string>& s) {
  publishedMetadata_.set(kMetadataKeyAuthor, s.value_or(""));
}

void FluxelTree::setPublishedInterfaceBindingForKey(const std::optional<std::string>& binding, const std::string& key) {
  // An empty binding counts as no binding and removes the key, so the dictionary gains no blank
  // entries from here.
  if (binding && !binding->empty()) publishedInterface_.set(key, *binding);
  else publishedInterface_.remove(key);
}

void FluxelTree::setMetadataValueForKey(const foundation::Value& value, const std::string& key) {
  if (value.isNull()) publishedMetadata_.remove(key);
  else publishedMetadata_.set(key, value);
}

const std::string& FluxelTree::nameOfInputAtIndex(int64_t) const { return input_->name(); }
FluxelPortDataType FluxelTree::typeOfInputAtIndex(int64_t) const { return input_->type(); }

FluxelNode* FluxelTree::connectedNodeForInputAtIndexOutputIndexPtr(int64_t, int64_t* outputIndex) const {
  FluxelOutput* out = input_->connectedOutput();
  // An unconnected root reports index -1 along with a null node.
  if (outputIndex) *outputIndex = out ? out->index() : -1;
  return out ? out->ownerNode() : nullptr;
}

void FluxelTree::disconnectInputAtIndex(int64_t) { input_->disconnect(); }

// A null node is a request to disconnect. The output index is checked before it is used on the
// list: a node with one output accepts only 0, and anything else is logged and refused with the
// existing connection untouched.
bool FluxelTree::connectInputAtIndexToNodeOutputIndex(int64_t index, FluxelNode* node, int64_t outputIndex) {
  if (index != 0) return false;
  if (!node) return input_->connectToOutput(nullptr);
  if (outputIndex < 0 || outputIndex >= node->outputCount()) {
    foundation::logMessage("** %s: %s has no output %lld", "-[FluxelTree connectInputAtIndex:toNode:outputIndex:]",
                           node->description().c_str(), static_cast<long long>(outputIndex));
    return false;
  }
  return input_->connectToOutput(node->outputs()[size_t(outputIndex)].get());
}

bool FluxelTree::hasUpstreamConnectionToNode(const FluxelNode* node) const {
  FluxelNode* root = input_->connectedNode();
  return root && root->hasUpstreamConnectionToNode(node);
}

std::optional<std::string> FluxelTree::connectorNoteForInputAtIndexPositionPtr(int64_t, double* position) const {
  if (position) *position = input_->connectorNotePosition();
  return input_->connectorNote();
}

void FluxelTree::setConnectorNoteForInputAtIndex(std::optional<std::string> note, int64_t) {
  input_->setConnectorNote(std::move(note));
}

void FluxelTree::setConnectorNotePositionForInputAtIndex(double position, int64_t) {
  input_->setConnectorNotePosition(position);
}

std::optional<std::string> FluxelTree::generateFragProgVariableForOutput(FluxelOutput* output) {
  if (!generation_) {
    foundation::logMessage("** %s called outside of fragprog creation call",
                           "-[FluxelTree generateFragProgVariableForOutput:]");
    return std::nullopt;
  }
  return generation_->generateFragProgVariableForOutput(output);
}

namespace {

// Answers true, after logging, when no generation is running; callers must then return before they
// touch the null context.
bool outsideGeneration(const FluxelProgramGenerationContext* generation, const char* operation) {
  if (generation) return false;
  foundation::logMessage("** %s called outside of fragprog creation call", operation);
  return true;
}

// Position of `slot` among the active slots 1..slot (0 when none is active up
// to it), or -1 for a slot outside 1..count.
int activePosition(const int8_t* counts, int32_t count, int32_t slot) {
  // Slots count from 1 and element 0 is not read, so the array needs count + 1 elements. With
  // slots 2 and 5 active, slot 5 has position 2.
  if (slot < 1 || slot > count) return -1;
  int position = 0;
  for (int32_t s = 1; s <= slot; ++s)
    if (counts[s] > 0) ++position;
  return position;
}

}  // namespace

std::optional<std::string> FluxelTree::getTempFragProgVariable() {
  if (outsideGeneration(generation_, "-[FluxelTree getTempFragProgVariable]")) return std::nullopt;
  return generation_->getTempFragProgVariable();
}

std::optional<std::string> FluxelTree::getFreshTempFragProgVariable() {
  if (outsideGeneration(generation_, "-[FluxelTree getFreshTempFragProgVariable]")) return std::nullopt;
  return generation_->getFreshTempFragProgVariable();
}

std::optional<std::string> FluxelTree::getFragProgVectorForOutputRedGreenBlueAlpha(FluxelOutput* output, float red,
                                                                                  float green, float blue,
                                                                                  float alpha) {
  if (outsideGeneration(generation_, "-[FluxelTree getFragProgVectorForOutput:Red:Green:Blue:Alpha:]"))
    return std::nullopt;
  return generation_->getFragProgVectorForOutput(output, red, green, blue, alpha);
}

std::string FluxelTree::getNormalizedTexCoordsVariable() const {
  // Coordinate sets 0 and 7 trade roles between the D3D dialects and the others, so node text
  // should ask for the operand here and not name a set itself.
  return FluxelProgramDialectIsD3D(outputDialect_) ? "fragment.texcoord[0]" : "fragment.texcoord[7]";
}

std::string FluxelTree::getPixelTexCoordsVariable() const {
  return FluxelProgramDialectIsD3D(outputDialect_) ? "fragment.texcoord[7]" : "fragment.texcoord[0]";
}

// A closure names sliders by slot number, so slot 5 is "s5". Other dialects use the packed
// position, which must follow the order in which FluxelShaderParameters fills the lanes: the sixth
// active slider has r = 6, giving slide2 and lane (6 - 1) % 4 = 1, hence "slide2.y". A slot
// without a position becomes the constant 0.0.
std::string FluxelTree::fragProgNameForSlider(int32_t slot) const {
  if (outputDialect_ == kFluxelProgramDialect_Closure) return foundation::format("%c%i", 's', slot);
  int r = activePosition(slots_.sliders().data(), FluxelHostValueSlots::kSliderCount, slot);
  if (r <= 0) return "0.0";
  return foundation::format("%s.%c", r <= 4 ? "slide1" : "slide2", "xyzw"[(r - 1) % 4]);
}

// Follows the same scheme with one whole entry per picker: with slots 1 and 3 active, slot 3 is
// "pick2", or "v3" in a closure.
std::string FluxelTree::fragProgNameForColorPicker(int32_t slot) const {
  if (outputDialect_ == kFluxelProgramDialect_Closure) return foundation::format("%c%i", 'v', slot);
  int r = activePosition(slots_.colorPickers().data(), FluxelHostValueSlots::kColorPickerCount, slot);
  if (r <= 0) return "{0, 0, 0, 0}";
  return foundation::format("pick%i", r);
}

void FluxelTree::generateScalarFragProgVariableForParameter(FluxelParameter* param) {
  // The name itself is discarded; the call is made for what the parameter does while producing it.
  if (param) (void)param->fragProgVariableName();
}
