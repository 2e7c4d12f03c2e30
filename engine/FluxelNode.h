// FluxelNode: the base of every node of an effect.
//
// Owns the node's ports and parameters, keeps the flags that program
// generation, pass planning and the editor read, and defines the operations
// that node classes override, each with its default. Node classes:
//   - state their class in a static descriptor (`classDescriptor()`, see
//     FluxelNodeClass) and answer it from `nodeClass()`;
//   - build instances with `makeWithDesignatedInit<T>(...)`, which runs the
//     designated constructor and then the virtual steps (UI controller,
//     initial state), and append their parameters afterwards;
//   - implement optional operations as the small interfaces that the engine
//     probes (FluxelNoopTest here; the others beside the engine's services).
//
// The tree owns its nodes; a node's reference to its tree is not held and is
// cleared when the tree lets the node go. One thread at a time uses a node.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/FluxelGraphTypes.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelNodeClass.h"
#include "engine/FluxelNodeMap.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelParameter.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FluxelKRSurfaceRequester;
class FluxelNodeUIController;
class FluxelTree;

// Optional no-op test of node classes: decides and stores the node's no-op
// state (and node and connection type), and names the input passed through.
class FluxelNoopTest {
 public:
  virtual ~FluxelNoopTest() = default;
  virtual bool isNoopWithPassthruInputPtr(FluxelInput** passthru) = 0;
};

class FluxelNode : public foundation::Object, public foundation::Coding {
 public:
  // The designated constructor: keeps the ports and flags. Build through
  // makeWithDesignatedInit, which runs the virtual steps afterwards.
  explicit FluxelNode(FluxelNodeInit init);
  ~FluxelNode() override;

  template <class T>
  static foundation::Ref<T> makeWithDesignatedInit(std::string name, FluxelNodeType type,
                                                   std::vector<foundation::Ref<FluxelInput>> inputs = {},
                                                   std::vector<foundation::Ref<FluxelOutput>> outputs = {}) {
    auto node = foundation::make<T>(FluxelNodeInit{std::move(name), type, std::move(inputs), std::move(outputs)});
    node->finishDesignatedInit();
    return node;
  }
  // UI controller and initial state: the steps that need the final class.
  void finishDesignatedInit();

  // ----- class
  static const FluxelNodeClass& classDescriptor();
  virtual const FluxelNodeClass& nodeClass() const { return classDescriptor(); }
  std::string className() const override { return nodeClass().className(); }
  // "<Class: 0x... -- name, #tag>"
  std::string description() const override;
  static std::string enforceVariableIsScalar(const std::string& name);
  static std::string enforceVariableIsColor(const std::string& name);

  // ----- construction state
  virtual void setInitialState();
  void disconnectAll();

  // ----- ownership, naming, ports, parameters
  virtual void setOwner(FluxelTree* tree) { owner_ = tree; }
  FluxelTree* owner() const { return owner_; }
  const std::string& name() const { return name_; }
  void setName(std::string name);
  FluxelNodeType nodeType() const { return nodeType_; }
  void setNodeType(FluxelNodeType type);
  const std::vector<foundation::Ref<FluxelOutput>>& outputs() const { return outputPorts_; }
  const std::vector<foundation::Ref<FluxelInput>>& inputs() const { return inputPorts_; }
  const std::vector<foundation::Ref<FluxelParameter>>& parameters() const { return parameters_; }
  // Appends a parameter and makes this node its owner (node constructors).
  void appendParameter(foundation::Ref<FluxelParameter> param);
  // Replaces the parameter list (none: empty) and takes ownership of each.
  void setParameters(std::vector<foundation::Ref<FluxelParameter>> params);
  FluxelParameter* parameterNamed(const std::string& name) const;
  FluxelParameter* parameterAtIndex(int64_t index) const;  // bounds-checked; none outside
  std::vector<FluxelInput*> inputsIncludingParameters() const;
  int32_t indexOfParameterWithInput(const FluxelInput* input) const;
  void resetToDefaults();
  uint64_t privateFlags() const { return privateFlags_; }
  void setPrivateFlags(uint64_t flags) { privateFlags_ = flags; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag);  // tells the owner tree, which indexes tags

  // ----- edits
  virtual void nodeConnectionsWereModified();
  virtual void valueChangedForParameter(FluxelParameter* param);

  // ----- sort levels (driven by the tree)
  void setSortLevel(int32_t level);
  void clearSortLevel() { sortLevel_ = 0; }
  int32_t sortLevel() const { return sortLevel_; }
  void storeSortLevel(int32_t level) { sortLevel_ = level; }
  // 1 when the other level is greater, -1 when smaller, 0 when equal.
  int compareSortLevelTo(const FluxelNode& other) const;
  void incrementSortLevelOfConnectedNodes();

  // ----- auxiliary values
  void copyAuxDataEntries(const foundation::Dictionary* entries);
  void setAuxDataObjectForKey(foundation::Value value, const std::string& key);
  const foundation::Value* auxDataForKey(const std::string& key) const;
  const foundation::Dictionary* auxData() const { return auxData_ ? &*auxData_ : nullptr; }

  // ----- program generation hooks (the generator drives them)
  virtual void beginFragProgCreation();
  virtual void endFragProgCreation();
  // The node's own instructions; none when the node cannot produce text.
  virtual std::optional<std::string> createFragProgString() { return std::string(); }
  virtual bool isBypassedInProgramCreation() const;
  // The input a bypassed node passes through: input 0 unless a class says
  // otherwise; none without inputs.
  virtual FluxelInput* bypassedInput() const;
  virtual bool autoappendFragProgForInput(const FluxelInput*) const { return true; }
  // This node's text with everything upstream of it; none when it cannot be built.
  virtual std::optional<std::string> arbFragProgRepresentation();
  // The nodes whose text arbFragProgRepresentation puts ahead of this node's
  // own, in that order (the generator builds them first, without recursion).
  virtual std::vector<FluxelNode*> fragProgTextFeeders() const;
  bool isActiveInCurrentFragProg() const { return isActiveInFragProg_; }
  bool fragProgCreated() const { return fragProgCreated_; }
  void setFragProgCreated(bool created) { fragProgCreated_ = created; }
  void setActiveInFragProg(bool active) { isActiveInFragProg_ = active; }
  virtual bool canReuseVariableForOutputAtIndex(int32_t index) const;
  std::optional<std::string> fragProgVariableNameForOutputAtIndex(int64_t index);
  virtual std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse);
  virtual bool generatesFragProgInstructions() const { return !isNoOp_ && !isBypassed_; }
  virtual bool consumesTexUnit(uint32_t) const { return false; }
  virtual bool isHostValueDependent() const { return nodeClass().usesTexCoords(); }

  // ----- UI controller
  virtual bool hasCustomUI() const { return nodeClass().hasImageFloater(); }
  FluxelNodeUIController* nodeUIController() const { return nodeUICtrl_.get(); }

  // ----- graph view (index-based; indexes must lie within the ports)
  bool acceptsMultipleOutputConnections() const { return true; }
  int64_t outputCount() const { return int64_t(outputPorts_.size()); }
  int64_t inputCount() const { return int64_t(inputPorts_.size()); }
  const std::string& nameOfOutputAtIndex(int64_t index) const;
  FluxelPortDataType typeOfOutputAtIndex(int64_t index) const;
  const std::string& nameOfInputAtIndex(int64_t index) const;
  FluxelPortDataType typeOfInputAtIndex(int64_t index) const;
  FluxelNode* connectedNodeForInputAtIndexOutputIndexPtr(int64_t index, int64_t* outputIndex) const;
  void disconnectInputAtIndex(int64_t index);
  // Answers NO when the connection was refused (it would close a cycle).
  bool connectInputAtIndexToNodeOutputIndex(int64_t index, FluxelNode* node, int64_t outputIndex);
  bool hasUpstreamConnectionToNode(const FluxelNode* node) const;
  virtual int64_t parameterCount() const { return int64_t(parameters_.size()); }
  std::string nameOfParameterAtIndex(int64_t index) const;
  bool parameterHasInputAtIndex(int64_t index) const;
  FluxelPortDataType typeOfParameterInputAtIndex(int64_t index) const;
  FluxelNode* connectedNodeForParameterAtIndexOutputIndexPtr(int64_t index, int64_t* outputIndex) const;
  void disconnectParameterAtIndex(int64_t index);
  bool connectParameterAtIndexToNodeOutputIndex(int64_t index, FluxelNode* node, int64_t outputIndex);

  std::optional<std::string> connectorNoteForInputAtIndexPositionPtr(int64_t index, double* position) const;
  void setConnectorNoteForInputAtIndex(std::optional<std::string> note, int64_t index);
  void setConnectorNotePositionForInputAtIndex(double position, int64_t index);
  std::optional<std::string> connectorNoteForParameterInputAtIndexPositionPtr(int64_t index, double* position) const;
  void setConnectorNoteForParameterInputAtIndex(std::optional<std::string> note, int64_t index);
  void setConnectorNotePositionForParameterInputAtIndex(double position, int64_t index);

  virtual bool useCustomConnectorColorsForOutputs() const { return true; }
  virtual FluxelRGBA customConnectorColorForOutputAtIndex(int64_t index) const;
  virtual bool useCustomConnectorColorsForInputs() const { return true; }
  virtual FluxelRGBA customConnectorColorForInputAtIndex(int64_t index) const;
  bool useCustomConnectorColorsForParameters() const;
  FluxelRGBA customConnectorColorForParameterAtIndex(int64_t index) const;

  // ----- floaters and inspector tabs (passed to the UI controller when it answers)
  virtual int64_t numberOfTabbedInfoViews() const { return 0; }
  virtual foundation::Ref<foundation::Object> infoViewControllerForTabAtIndex(int64_t) const { return nullptr; }
  virtual void willRemoveTabbedInfoViewsFromView() {}
  virtual void didReceiveRenderSideResultsWithController(const foundation::Dictionary&, foundation::Object*) {}
  FluxelSize preferredImageFloaterSize() const;
  FluxelSize minimumImageFloaterSize() const;
  bool imageFloaterIsResizable() const;
  bool floaterViewShouldBeEmbeddedIfWindowNotAvailable() const;
  foundation::Ref<foundation::Object> imageFloaterViewWithController(foundation::Object* floaterController);
  void imageFloaterDidFinishForController(foundation::Object* floaterController);

  // ----- buffered rendering
  virtual bool needsBufferedRendering() const;
  virtual void doBufferedGPURendering(FluxelKRSurfaceRequester* requester);
  virtual void doBufferedKRRendering(FluxelKRSurfaceRequester* requester);
  virtual FluxelRect regionOfDefinitionForRenderInfo(const foundation::Dictionary&) const { return {}; }
  // Byte record of the parameters for hosts that render buffered nodes themselves.
  virtual foundation::Data flatDataForBufferedRenderingStruct() const;
  virtual bool wantsDedicatedRenderingSurface() const { return false; }
  virtual FluxelSize renderingSurfaceSize() const { return {}; }
  virtual bool canProvideTextureForBufferedRendering() const { return false; }
  virtual bool canProvideKRTexture() const { return false; }
  virtual bool isTimeInvariant() const;

  // ----- geometry and appearance
  FluxelPoint centerPoint() const { return centerPoint_; }
  void setCenterPoint(FluxelPoint p) { centerPoint_ = p; }
  double scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(double s) { scaleFactor_ = s; }
  uint64_t nodeAppearanceFlags() const { return appearanceFlags_; }
  void setNodeAppearanceFlags(uint64_t flags) { appearanceFlags_ = flags; }

  // ----- flags
  void setBypassed(bool bypassed) { isBypassed_ = bypassed; }
  bool isBypassed() const { return isBypassed_; }
  bool useBypassedAppearance() const { return isBypassed_ || isNoOp_; }
  bool isNoOp() const { return isNoOp_; }
  void setNoOpFlag(bool noOp) { isNoOp_ = noOp; }  // without notice (copies)
  void setIsNoOp(bool noOp);
  virtual bool outputsFloat() const;
  bool outputsFloatFlag() const { return outputsFloat_; }
  virtual void setOutputsFloat(bool outputsFloat) { outputsFloat_ = outputsFloat; }
  bool hasNoColorConnections() const;
  virtual float floatValue() const { return 0.0f; }
  // outputsFloat and floatValue, remembered while a FluxelTypingScope is open
  // on this thread (one is opened around the answer when none is). Nodes ask
  // their feeders and drivers through these.
  bool cachedOutputsFloat() const;
  float cachedFloatValue() const;

  // ----- type following
  FluxelPortDataType connectionType() const { return type_; }
  void setConnectionTypeRaw(FluxelPortDataType type) { type_ = type; }  // document reader
  void setTypeTo(FluxelPortDataType type);
  void setInputTypeToOutputType(FluxelPortDataType inputType, FluxelPortDataType outputType);

  // ----- parameter values for buffered renders and scripts
  double getValueForFloatParamAtIndex(int64_t index) const;
  foundation::Value jsonableValueForParamAtIndex(int64_t index) const;

  // ----- archiving (effect documents)
  // Documents name a node by its class name. A node class that keeps fields
  // of its own encodes them after calling the base; one that upgrades older
  // documents does so after the base has decoded ports, parameters and flags.
  std::string archiveClassName() const override { return className(); }
  // The class names of the parent descriptors, nearest first.
  std::vector<std::string> archiveSuperclassNames() const override;
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

  // ----- copies
  virtual foundation::Ref<FluxelNode> copy() const;
  // Copies this node and everything upstream once, connected alike. Throws
  // AssertionFailure without a map.
  foundation::Ref<FluxelNode> deepCopyWithMap(FluxelNodeMap* map) const;

 protected:
  FluxelInput& inputAt(int64_t index) const;
  FluxelOutput& outputAt(int64_t index) const;
  FluxelParameter& parameterAt(int64_t index) const;
  void postUIChange(bool connectorTypesChanged);
  // Inserts an input port at `index` (appended beyond the end) and makes this
  // node its owner; for upgrades of documents written before the port existed.
  void insertInputPort(foundation::Ref<FluxelInput> input, size_t index);
  // Appends an output port and makes this node its owner at the next index
  // (nodes whose ports are declared after construction, such as plug-in nodes).
  void appendOutputPort(foundation::Ref<FluxelOutput> output);

 private:
  void createUIController();

  std::vector<foundation::Ref<FluxelOutput>> outputPorts_;
  std::vector<foundation::Ref<FluxelInput>> inputPorts_;
  std::vector<foundation::Ref<FluxelParameter>> parameters_;
  std::string name_;
  FluxelNodeType nodeType_;
  FluxelTree* owner_ = nullptr;
  int64_t tag_ = 0;
  int32_t sortLevel_ = 0;
  FluxelPoint centerPoint_;
  double scaleFactor_ = 1.0;
  uint64_t appearanceFlags_ = 0;
  FluxelPortDataType type_ = 0;
  bool isBypassed_ = false;
  bool isNoOp_ = false;
  bool outputsFloat_ = false;
  bool fragProgCreated_ = false;
  bool isActiveInFragProg_ = false;
  bool retyping_ = false;  // inside setInputTypeToOutputType: stops a cyclic graph from looping
  // Typing answers of the typing scope `typingStamp_` (FluxelTypingScope).
  mutable uint64_t typingStamp_ = 0;
  mutable uint8_t typingState_ = 0;
  mutable bool outputsFloatAnswer_ = false;
  mutable float floatValueAnswer_ = 0.0f;
  uint64_t privateFlags_ = 0;
  std::optional<foundation::Dictionary> auxData_;
  foundation::Ref<FluxelNodeUIController> nodeUICtrl_;
};

// Logs one line per element: "   array object %i, name '%@': %@" for objects
// with a name, else "   array object %i: %@".
void PrintArrayDescs(const foundation::Array& array);
