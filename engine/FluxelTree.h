// FluxelTree: one effect.
//
// Owns all nodes of the effect and the root input "Final output" whose feeder
// gives the effect's result; carries the effect's name, published metadata
// and interface, the host-value slots, the editor's preview settings (live
// output, output channel mask), the revision number that renderers key their
// programs by, and the recursive lock that program generation, archiving and
// teardown hold. It gives every node a tag unique within the tree, keeps its
// node list sorted upstream-first after connection edits, and posts its
// nodes' UI-change notifications while it is open in the editor.
//
// Toward the node-graph view the tree is the graph root: one input, no outputs.
// Used on one thread at a time; the lock serialises generation, archiving and
// teardown started from different threads.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/FluxelGraphTypes.h"
#include "engine/FluxelHostValueSlots.h"
#include "engine/FluxelNodeMap.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FluxelInput;
class FluxelNode;
class FluxelNodeClass;
class FluxelOutput;
class FluxelParameter;
class FluxelProgramGenerationContext;

class FluxelTree : public foundation::Object, public foundation::Coding {
 public:
  using NodeList = std::vector<foundation::Ref<FluxelNode>>;
  using NodeTest = std::function<bool(FluxelNode&)>;

  // The plain initialiser: with the default source node "Input" on the root.
  FluxelTree();
  explicit FluxelTree(bool addDefaultNode);
  ~FluxelTree() override;

  static foundation::Ref<FluxelTree> create(bool addDefaultNode = true);

  std::string className() const override { return "FluxelTree"; }
  // A number no other tree of this process has or will have, unlike an
  // address: renderers tell trees apart by it.
  uint64_t serialNumber() const { return serialNumber_; }
  // "<FluxelTree: 0x... -- name, N nodes, rev.ID R>"
  std::string description() const override;
  static const std::string& systemBuildVersion();

  // ----- nodes and connections
  const NodeList& allNodes() const { return allNodes_; }
  FluxelInput* rootInput() const { return input_.get(); }
  FluxelNode* nodeWithTag(int64_t tag) const;
  bool containsNode(const FluxelNode* node) const { return members_.count(node) != 0; }
  // Adds a node with a tag of its own choosing: a free proposal from 4096 to
  // 2^31 - 4096 stays, anything else is drawn afresh.
  void addNode(FluxelNode* node);
  void addNodes(const NodeList& nodes);
  // Adds a node that brings its tag, read from a document or copied with
  // the node: the tag stays unless it is 0, already taken in this tree or
  // beyond 32 bits, since hosts and published interfaces name nodes by it.
  void adoptNode(FluxelNode* node);
  void adoptNodes(const NodeList& nodes);
  // Disconnects the node, lets it go (it no longer reaches this tree) and
  // drops the live output when it belonged to the node.
  void deleteNode(FluxelNode* node);
  void detachNodesFromTree(const NodeList& nodes);
  void connectionsWereModified();
  // Tags of member nodes change through FluxelNode::setTag, which tells the tree.
  void nodeDidChangeTag(const FluxelNode* node, int64_t oldTag);

  // ----- upstream searches (each connection reaching a node lists it once)
  NodeList findRootConnectedNodesWithSuperclass(const FluxelNodeClass* nodeClass) const;
  NodeList findNodesStartingFromInputWithSuperclass(const FluxelInput* input, const FluxelNodeClass* nodeClass) const;
  // None when the root is unconnected.
  std::optional<NodeList> findRootConnectedNodesThatAcknowledgeBoolSelector(const NodeTest& test) const;

  // ----- editing state and preview
  void setInEditing(bool editing);
  bool isInEditing() const { return isInEditing_; }
  void setLiveOutput(FluxelOutput* output);
  FluxelOutput* liveOutput() const { return liveOutput_; }
  // "r", "g", "b", "a"; anything else clears the mask.
  void setOutputChannelMask(const std::optional<std::string>& mask);
  std::optional<std::string> outputChannelMask() const;
  uint64_t outputChannelMaskValue() const { return outputChMask_; }
  void setOutputChannelMaskValue(uint64_t mask) { outputChMask_ = mask <= 4 ? mask : 0; }  // document reader
  void setGlobalScaleFactor(double factor) { scaleFactor_ = factor; }
  double globalScaleFactor() const { return scaleFactor_; }
  // Revision: 1 for a new tree, 0 for one just read from a document (an
  // increment makes it 1). revisionID() turns a stored 0 into 1 before it
  // answers, so renderers never key on 0 and the next change still moves it.
  void incrementRevisionID() { ++revisionID_; }
  uint64_t revisionID();
  void setRevisionID(uint64_t revision) { revisionID_ = revision; }
  void setRevisionIDQuietly(uint64_t revision) { revisionID_ = revision; }  // copies
  // Posts (or, during generation or for port-type changes, queues) the node's
  // UI-change notification; nothing while not in editing. YES when posted at once.
  bool postUIChangeNotificationForNodeUserInfo(FluxelNode* node, const foundation::Dictionary* userInfo);

  // ----- metadata and interface
  std::string descriptionString() const;
  std::string authorString() const;
  void setDescriptionString(const std::optional<std::string>& s);
  void setAuthorString(const std::optional<std::string>& s);
  const foundation::Dictionary& publishedInterface() const { return publishedInterface_; }
  const foundation::Dictionary& publishedMetadata() const { return publishedMetadata_; }
  void setPublishedInterfaceBindingForKey(const std::optional<std::string>& binding, const std::string& key);
  void setMetadataValueForKey(const foundation::Value& value, const std::string& key);
  void copyPublishedMetadataEntries(const foundation::Dictionary& entries) { publishedMetadata_.merge(entries); }
  void copyPublishedInterfaceEntries(const foundation::Dictionary& entries) { publishedInterface_.merge(entries); }
  static const char* const kMetadataKeyDescription;  // the application framework's keys
  static const char* const kMetadataKeyAuthor;

  // ----- graph root (index 0 is the root input; other indexes mean it too,
  // except when connecting)
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  FluxelNodeType nodeType() const { return kFluxelNodeType_GraphRoot; }
  int64_t outputCount() const { return 0; }
  int64_t inputCount() const { return 1; }
  bool acceptsMultipleOutputConnections() const { return true; }
  std::optional<std::string> nameOfOutputAtIndex(int64_t) const { return std::nullopt; }
  FluxelPortDataType typeOfOutputAtIndex(int64_t) const { return 0; }
  const std::string& nameOfInputAtIndex(int64_t) const;
  FluxelPortDataType typeOfInputAtIndex(int64_t) const;
  FluxelNode* connectedNodeForInputAtIndexOutputIndexPtr(int64_t index, int64_t* outputIndex) const;
  void disconnectInputAtIndex(int64_t index);
  bool connectInputAtIndexToNodeOutputIndex(int64_t index, FluxelNode* node, int64_t outputIndex);
  int64_t parameterCount() const { return 0; }
  bool hasUpstreamConnectionToNode(const FluxelNode* node) const;
  FluxelPoint centerPoint() const { return centerPoint_; }
  void setCenterPoint(FluxelPoint p) { centerPoint_ = p; }
  std::optional<std::string> connectorNoteForInputAtIndexPositionPtr(int64_t index, double* position) const;
  void setConnectorNoteForInputAtIndex(std::optional<std::string> note, int64_t index);
  void setConnectorNotePositionForInputAtIndex(double position, int64_t index);
  bool nodeGraphWantsRootNodeView() const { return true; }

  // ----- host-value slots
  FluxelHostValueSlots& hostValueSlots() { return slots_; }
  const FluxelHostValueSlots& hostValueSlots() const { return slots_; }
  int32_t incrementSliderCount() { return slots_.incrementSliderCount(); }
  int32_t sliderCount() const { return slots_.sliderCount(); }
  void activateSlider(int32_t n) { slots_.activateSlider(n); }
  void deactivateSlider(int32_t n) { slots_.deactivateSlider(n); }
  bool sliderIsActive(int32_t n) const { return slots_.sliderIsActive(n); }
  int32_t incrementColorPickerCount() { return slots_.incrementColorPickerCount(); }
  int32_t colorPickerCount() const { return slots_.colorPickerCount(); }
  void activateColorPicker(int32_t n) { slots_.activateColorPicker(n); }
  void deactivateColorPicker(int32_t n) { slots_.deactivateColorPicker(n); }
  bool colorPickerIsActive(int32_t n) const { return slots_.colorPickerIsActive(n); }
  int32_t incrementImageCount() { return slots_.incrementImageCount(); }
  int32_t imageCount() const { return slots_.imageCount(); }
  bool activateImage(int32_t n) { return slots_.activateImage(n); }
  void deactivateImage(int32_t n) { slots_.deactivateImage(n); }
  bool imageIsActive(int32_t n) const { return slots_.imageIsActive(n); }
  void updateHostValuesInfoArrays() { slots_.updateLastNumbers(); }

  // ----- copies
  // Copies the nodes and everything upstream of them once; `outMapping` (may
  // be null) receives the map. None for none.
  static std::optional<NodeList> deepCopyOfNodesOutMapping(const NodeList* nodes, FluxelNodeMap* outMapping);
  foundation::Ref<FluxelTree> superficialCopy() const;
  foundation::Ref<FluxelTree> deepCopyWithAppliedMappingPtr(FluxelNodeMap* outMapping) const;
  foundation::Ref<FluxelTree> deepCopy() const { return deepCopyWithAppliedMappingPtr(nullptr); }
  virtual foundation::Ref<FluxelTree> copy() const { return deepCopy(); }
  // Numbers the source nodes 1.. in node order: `from` maps numbers to them,
  // `to` to their copies (either may be null).
  foundation::Ref<FluxelTree> deepCopyWithNodeMappingFromTo(foundation::Dictionary* from,
                                                            foundation::Dictionary* to) const;

  // ----- program generation seam
  std::recursive_mutex& encodingLock() const { return encodingLock_; }
  bool isProgramBeingCreated() const { return generation_ != nullptr; }
  // Installed by the generator for one generation; none removes it.
  void setProgramGenerationContext(FluxelProgramGenerationContext* context) { generation_ = context; }
  FluxelProgramGenerationContext* programGenerationContext() const { return generation_; }
  std::optional<std::string> generateFragProgVariableForOutput(FluxelOutput* output);
  void generateScalarFragProgVariableForParameter(FluxelParameter* param);
  // Naming operations for node program text; they answer none (and log)
  // outside a generation, as generateFragProgVariableForOutput does.
  std::optional<std::string> getTempFragProgVariable();
  std::optional<std::string> getFreshTempFragProgVariable();
  std::optional<std::string> getFragProgVectorForOutputRedGreenBlueAlpha(FluxelOutput* output, float red, float green,
                                                                        float blue, float alpha);
  // Texture-coordinate operands of the current dialect.
  std::string getNormalizedTexCoordsVariable() const;
  std::string getPixelTexCoordsVariable() const;
  // Operands of host values in slots 1-8 (sliders) and 1-4 (colour pickers).
  std::string fragProgNameForSlider(int32_t slot) const;
  std::string fragProgNameForColorPicker(int32_t slot) const;
  uint32_t outputDialect() const { return outputDialect_; }
  void setOutputDialect(uint32_t dialect) { outputDialect_ = dialect; }
  bool isBeingEncodedToFile() const { return isEncodingToFile_; }
  void setBeingEncodedToFile(bool encoding) { isEncodingToFile_ = encoding; }

  // ----- program text and dialects (FluxelTreeProgram.cpp; the work is done
  // by FluxelFragProgGenerator and FluxelProgramDialects)
  // The whole program in the current dialect; empty when the root is unconnected.
  std::string arbFragProgRepresentation();
  // The PARAM / TEMP prologue of the running generation; empty outside one.
  std::string createFragProgVariableInitString() const;
  // Node naming reports a variable that came out missing (grey program).
  void noteMissingFragProgVariable();
  bool isTexUnitInUse(uint32_t unit) const;
  std::optional<std::string> stringRepresentationInDialect(uint32_t dialect);
  std::optional<foundation::Data> binaryRepresentationInDialect(uint32_t dialect) const;
  std::string fpClosureRepresentation();
  std::optional<std::string> ecmaScriptRepresentation();
  // `regMap` (may be null) receives the register map, owned by the caller's KRPool.
  std::optional<std::string> d3dPixelShaderAssemblyRepresentation(const char* shaderClass, struct _KRMap** regMap);
  bool needsBufferedRendering() const;
  bool containsBufferedRenderingNodes() const;
  bool canBeRepresentedAsClosure() const;
  static bool branchCanBeRepresentedAsClosure(const FluxelInput* input);

  // ----- archiving (FluxelTreeArchiving.cpp; documents: FluxelDocument)
  std::string archiveClassName() const override { return className(); }
  // Writes the tree's keys while holding the encoding lock.
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  // Reads into a blank tree (made without the default node); a cyclic or
  // inconsistent graph ends decoding with an error.
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 private:
  void addDefaultSourceNode();
  void sortNodesByLevel();
  // Adds the node with the tag `chooseTag` answers, given "is this tag taken".
  void insertNode(FluxelNode* node, int64_t (*chooseTag)(int64_t, const std::function<bool(int64_t)>&));
  void insertNodes(const NodeList& nodes, void (FluxelTree::*insert)(FluxelNode*));

  const uint64_t serialNumber_;
  foundation::Ref<FluxelInput> input_;
  NodeList allNodes_;
  std::unordered_set<const FluxelNode*> members_;
  std::unordered_map<int64_t, int> tagCounts_;
  std::string name_;
  FluxelPoint centerPoint_{80, 20};
  double scaleFactor_ = 1.0;
  foundation::Dictionary publishedInterface_;
  foundation::Dictionary publishedMetadata_;
  FluxelHostValueSlots slots_;
  uint64_t revisionID_ = 1;
  FluxelProgramGenerationContext* generation_ = nullptr;
  uint32_t outputDialect_ = 0;
  FluxelOutput* liveOutput_ = nullptr;
  uint64_t outputChMask_ = 0;
  bool isInEditing_ = false;
  mutable std::recursive_mutex encodingLock_;
  bool isEncodingToFile_ = false;
};
