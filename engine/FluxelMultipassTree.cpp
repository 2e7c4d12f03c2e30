/*
 * Holds one pass of a plan: its nodes, its texture units, its compiled shader and its creation
 * info. Passes are linked through their source nodes, so walking or copying a plan recurses from a
 * pass into the trees those nodes represent. Units should be assigned before cachedShader is
 * called, because the generated program has the unit numbers written into it. The shader is kept
 * until invalidateCachedShader or destruction.
 */
#include "engine/FluxelMultipassTree.h"

#include "engine/FluxelInput.h"
#include "engine/FluxelInstructionCounter.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelNodeMap.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelPassPlanner.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRShader.h"

using foundation::Ref;

const char* const FluxelMultipassTree_SubtreeRefCountKey = "subtreeRefCount";
const char* const FluxelMultipassTree_PlanningMapKey = "planningMap";

FluxelMultipassTree::FluxelMultipassTree() : FluxelTree(false) {}

FluxelMultipassTree::~FluxelMultipassTree() { KRShaderRelease(cachedShader_); }

Ref<FluxelMultipassTree> FluxelMultipassTree::create() { return foundation::make<FluxelMultipassTree>(); }

std::string FluxelMultipassTree::description() const {
  FluxelNode* root = rootNode();
  return foundation::format("<%s: %p, root '%s' #%ld>", className().c_str(), static_cast<const void*>(this),
                            root ? root->name().c_str() : "(null)", long(rootNodeTag()));
}

Ref<FluxelMultipassTree> FluxelMultipassTree::multipassTreeFromTreeMaxFragProgInstructionsErrorPtr(
    FluxelTree* tree, int32_t maxInstructions, int32_t* error) {
  return FluxelPassPlanner::multipassTreeFromTree(tree, maxInstructions, error);
}

int32_t FluxelMultipassTree::countInstructionsInProgram(const std::string& program) {
  return FluxelInstructionCounter::countInstructionsInProgram(program);
}

// The root is whatever node feeds the root input, so a pass with nothing connected there has none,
// and callers must expect null.
FluxelNode* FluxelMultipassTree::rootNode() const { return rootInput() ? rootInput()->connectedNode() : nullptr; }

int64_t FluxelMultipassTree::rootNodeTag() const {
  FluxelNode* root = rootNode();
  return root ? root->tag() : 0;
}

std::vector<FluxelMultipassSourceNode*> FluxelMultipassTree::multipassSourceNodes() const {
  std::vector<FluxelMultipassSourceNode*> sources;
  for (auto& node : allNodes())
    if (auto* source = dynamic_cast<FluxelMultipassSourceNode*>(node.get())) sources.push_back(source);
  return sources;
}

int32_t FluxelMultipassTree::reassignTexUnits() {
  constexpr int kUnits = 16;
  bool occupied[kUnits] = {};
  // Image source nodes claim their units first, because their numbers are fixed by the host's
  // images. Pass-result nodes are texture sources as well and are skipped here, which frees the
  // units they held before. An image number outside 1 to 16 claims nothing.
  for (auto& node : allNodes()) {
    auto* source = dynamic_cast<FluxelTextureSourceNode*>(node.get());
    if (!source || dynamic_cast<FluxelMultipassSourceNode*>(source)) continue;
    const int32_t index = source->indexOfSourceImage();
    if (index >= 1 && index <= kUnits) occupied[index - 1] = true;
  }
  // Fills the gaps in node order. With images 1 and 3 holding units 0 and 2, two pass-result nodes
  // get units 1 and 3, and the method returns 4.
  for (FluxelMultipassSourceNode* source : multipassSourceNodes()) {
    int unit = 0;
    while (unit < kUnits && occupied[unit]) ++unit;
    // Stops at the first node left without a unit: it and the nodes after it keep their old units,
    // and the image slots are not updated.
    if (unit == kUnits) return kUnits;
    occupied[unit] = true;
    source->setMultipassTextureUnit(unit);
  }
  FluxelHostValueSlots::ImageCounts images = hostValueSlots().images();
  // Slot 1 stands for unit 0, up to slot 7 for unit 6. Slot 0 keeps its value, and higher units
  // have no slot to update.
  for (int slot = 1; slot <= 7; ++slot) images[size_t(slot)] = occupied[slot - 1] ? 1 : 0;
  // The slots were edited in a local copy, so they take effect only when handed back here,
  // together with the unchanged image, slider and colour picker counts.
  hostValueSlots().setHostValues(nullptr, nullptr, &images, imageCount(), sliderCount(), colorPickerCount());
  int32_t inUse = 0;
  for (bool unit : occupied) inUse += unit ? 1 : 0;
  return inUse;
}

int64_t FluxelMultipassTree::subtreeRefCount() const {
  if (!creationInfo_) return 0;
  const foundation::Value* count = creationInfo_->find(FluxelMultipassTree_SubtreeRefCountKey);
  // An entry that is missing or not a number reads as 0, the same as a pass with one consumer.
  return count && count->isNumber() ? count->integerValue() : 0;
}

KRShaderRef FluxelMultipassTree::cachedShader() {
  // Three states are told apart: compiled, failed, and not yet tried. A failed pass answers null
  // here without generating its program again.
  if (cachedShader_ || shaderFailed_) return cachedShader_;
  shaderFailed_ = true;  // until it compiles: a failing program is not made again every render
  const std::string program = arbFragProgRepresentation();
  // A single character, such as a lone line break, counts as empty too. The failure flag is
  // already set, so the message appears once until the shader is invalidated.
  if (program.size() <= 1) {
    foundation::logMessage("** subtree returned empty program (%s)", description().c_str());
    return nullptr;
  }
  KRError err{};
  // The pass keeps this reference and releases it itself; a caller that needs the shader longer
  // must retain it.
  cachedShader_ = KRShaderCreateWithString(program.c_str(), program.size(), kKRShaderFormat_ARBFragmentProgram, 0, &err);
  shaderFailed_ = !cachedShader_;
  if (!cachedShader_)
    foundation::logMessage("** subtree %s failed to create shader: %i, %s", description().c_str(), int(err.code),
                           err.description ? err.description : "");
  // Cleared only after the log line above has read the description out of it.
  KRErrorClear(&err);
  return cachedShader_;
}

void FluxelMultipassTree::invalidateCachedShader() {
  KRShaderRelease(cachedShader_);
  cachedShader_ = nullptr;
  // Clearing the flag as well gives a program that failed before another try, since a new constant
  // changes its text.
  shaderFailed_ = false;
}

FluxelRect FluxelMultipassTree::regionOfDefinitionForRenderInfo(const foundation::Dictionary& renderInfo) const {
  FluxelNode* root = rootNode();
  if (!root || !needsBufferedRendering()) return {};
  return root->regionOfDefinitionForRenderInfo(renderInfo);
}

bool FluxelMultipassTree::usesTexCoords() const {
  FluxelNode* root = rootNode();
  // A root that only samples a texture answers no, whatever its node class says about texture
  // coordinates.
  if (!root || dynamic_cast<FluxelTextureSourceNode*>(root)) return false;
  return root->nodeClass().usesTexCoords();
}

std::string FluxelMultipassTree::indentedTextRepresentation() {
  // One source node without a pass, at any depth, makes the whole text empty instead of leaving a
  // gap in it.
  return nestedTextRepresentation().value_or(std::string());
}

std::optional<std::string> FluxelMultipassTree::nestedTextRepresentation() {
  std::string text = arbFragProgRepresentation();
  // Goes depth first, so a pass read by two source nodes is printed in full at each of them.
  for (FluxelMultipassSourceNode* source : multipassSourceNodes()) {
    FluxelMultipassTree* pass = source->representedTree();
    if (!pass) {
      foundation::logMessage("*** empty tree in mpsrcnode ***");
      return std::nullopt;
    }
    std::optional<std::string> nested = pass->nestedTextRepresentation();
    if (!nested) return std::nullopt;
    text += "--- multipass ---\n";
    text += *nested;
    text += "--- end of pass ---\n";
  }
  return text;
}

namespace {

const char* const kCreationInfoKey = "CreationInfoDict";

// The property-list part of a creation info.
foundation::Dictionary plainValues(const foundation::Dictionary& info) {
  foundation::Dictionary plain;
  for (const auto& [key, value] : info)
    if (!value.isObject()) plain.set(key, value);
  return plain;
}

}  // namespace

void FluxelMultipassTree::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelTree::encodeWithCoder(coder);
  // Without creation info no key is written, and decoding then leaves it unset.
  if (creationInfo_)
    coder.encodeObject(foundation::Value(plainValues(*creationInfo_)), kCreationInfoKey,
                       foundation::ArchiveClass::MutableDictionary);
}

void FluxelMultipassTree::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelTree::initWithCoder(coder);
  const foundation::Value info = coder.decodeObjectForKey(kCreationInfoKey);
  // Filtered on the way in as well, so object values found in an archive do not enter the creation
  // info.
  if (const foundation::Dictionary* dictionary = info.asDictionary()) creationInfo_ = plainValues(*dictionary);
}

// Has to run before a plan is unarchived, as the unarchiver makes its objects through these
// factories.
void FluxelMultipassTree::registerArchiveClasses() {
  foundation::ArchiveClassRegistry& registry = foundation::ArchiveClassRegistry::shared();
  registry.registerClass("FluxelMultipassTree", []() -> Ref<foundation::Object> { return create(); });
  // The descriptor is a function-local static that lives until the program ends, so the factory
  // below can keep a plain pointer to it.
  const FluxelNodeClass* source = &FluxelMultipassSourceNode::classDescriptor();
  registry.registerClass(source->className(),
                         [source]() -> Ref<foundation::Object> { return source->makeBlankForDecoding(); });
}

Ref<FluxelTree> FluxelMultipassTree::copy() const { return copyPass(); }

Ref<FluxelMultipassTree> FluxelMultipassTree::copyPass() const {
  Ref<FluxelMultipassTree> pass = create();
  FluxelNodeMap map;
  // The map records which copy belongs to which original; it is needed below to find the new root.
  const NodeList copies = *deepCopyOfNodesOutMapping(&allNodes(), &map);
  pass->setName(name());
  pass->adoptNodes(copies);
  // The root connection belongs to the tree's own input, not to a node, so it is made again by
  // hand. If the original reads output 1 of its root, the copy is connected to output 1 of the
  // copied root; a root missing from the map leaves the copy unconnected.
  if (const FluxelOutput* root = rootInput()->connectedOutput()) {
    FluxelNode* rootCopy = map.find(root->ownerNode());
    if (rootCopy && root->index() >= 0 && root->index() < rootCopy->outputCount())
      pass->rootInput()->connectToOutput(rootCopy->outputs()[size_t(root->index())].get());
  }
  pass->setOutputChannelMaskValue(outputChannelMaskValue());
  pass->hostValueSlots() = hostValueSlots();
  // Set after the nodes are adopted and connected, so that the copy ends up with the original's
  // revision. The cast is needed because revisionID is not a const method.
  pass->setRevisionIDQuietly(const_cast<FluxelMultipassTree*>(this)->revisionID());
  pass->representedOutputIndex_ = representedOutputIndex_;
  pass->creationInfo_ = creationInfo_;
  return pass;
}
