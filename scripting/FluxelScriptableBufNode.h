// FluxelScriptableBufNode: the base of nodes whose behaviour is JavaScript.
//
// Holds the scripts by script key, a sandbox of its own (OVJSContainer) with
// the globals `sys`, `JSON` and `interface`, the object `this` constructed
// from "__constructor", the parameters built from the JSON interface
// definition under "__json_nodeParams", and the embedded assets with their
// names. The other keys run as functions of `this` with fixed argument lists.
//
// Threads: the sandbox serializes its own entries. A recursive data lock
// guards scripts, keys, assets, names and the `this` snapshot; it is never
// held while a script runs. Copies (pass plans copy nodes on the rendering
// thread) never enter the source's heap: they take the snapshot of `this`
// that the node stores after each run on its own thread.
//
// Runs stopped by the time or memory limit suspend the key for that text in
// state shared with every copy of the node, so a looping script costs one
// limit, not one per render.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/FluxelNode.h"
#include "engine/FluxelScriptedNodeServices.h"
#include "engine/FluxelViewerServices.h"
#include "platform/foundation/Error.h"
#include "platform/orvkit/OVJSBridge_System.h"
#include "platform/orvscript/OVJSContainer.h"
#include "scripting/FluxelScriptNodeProxyOwner.h"
#include "scripting/FluxelScriptTabInterfaces.h"

class FluxelScriptControl;

extern const char* const kFluxelScriptKey_NodeConstructor;     // "__constructor"
extern const char* const kFluxelScriptKey_NodeParamsJSONDef;   // "__json_nodeParams"
extern const char* const kFluxelScriptKey_OnParameterAction;   // "onParamAction"
extern const char* const kFluxelScriptKey_RenderOSC;           // "renderOnScreenVideoControls"
extern const char* const kFluxelScriptKey_OnMouseDown;         // "onMouseClick"
extern const char* const kFluxelScriptKey_OnMouseDrag;         // "onMouseDrag"
extern const char* const kFluxelScriptKey_OnMouseUp;           // "onMouseRelease"
extern const char* const kFluxelScriptKey_RenderNodeIcon;      // "renderNodeIcon"
extern const char* const kFluxelScriptKey_DescribeNode;        // "describeNode"
extern const char* const kFluxelScriptDistantTraceNotification;  // "FluxelScriptDistantTraceNotification"

class FluxelScriptableBufNode : public FluxelNode,
                                public FluxelScriptableNodeHooks,
                                public FluxelScriptNodeProxyOwner,
                                public orvkit::OVJSSystemBridgeOwner,
                                public FluxelOSCNode {
 public:
  static constexpr int64_t kScriptErrorCode = 139100;
  static constexpr int64_t kFileTooLargeErrorCode = 132000;
  static constexpr int64_t kFileRefusedErrorCode = 132001;
  static constexpr size_t kMaximumLoadBytes = 16777216;
  static constexpr size_t kMaximumPendingTraceLines = 200;
  static constexpr size_t kMaximumTraceLineBytes = 2000;

  explicit FluxelScriptableBufNode(FluxelNodeInit init);
  ~FluxelScriptableBufNode() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // ----- creation (initWithName:tree:scripts:assets:'s second half)
  void installScriptsAndAssets(const foundation::Dictionary& scripts, const foundation::Array* assets) override;
  void installScriptsAssetsAndNames(const foundation::Dictionary& scripts, const foundation::Array* assets,
                                    const std::vector<std::string>& assetNames) override;
  void setOriginatingPlugin(foundation::Ref<foundation::Object> plugin) override;
  foundation::Ref<foundation::Object> originatingPlugin() const;
  // Names to go with installed assets (0-based index -> name).
  void setEmbeddedAssetNames(std::map<int64_t, std::string> names);
  void setInitialState() override;

  // ----- scripts
  virtual std::vector<std::string> argumentNamesForFunctionWithScriptKey(const std::string& key) const;
  virtual std::vector<std::string> defaultOrderForScriptKeys() const;
  // Replaces every script (none: no scripts); order none: the class's default.
  void setScripts(const foundation::Dictionary* scripts, const std::vector<std::string>* orderedKeys);
  // true when this class handled the key.
  virtual bool setScriptForKey(const std::optional<std::string>& text, const std::string& key);
  void activateScriptForKey(const std::string& key);
  void constructJSThisIfNecessary();
  foundation::Dictionary scripts() const;
  std::vector<std::string> scriptKeys() const;
  std::string scriptForKey(const std::string& key) const;
  orvscript::OVJSContainer& sandbox() { return *jsSandbox_; }
  bool isInParamCreation() const { return isInParamCreation_; }
  void setIsInExecTest(bool test) { isInExecTest_ = test; }

  // ----- running
  enum class RunOutcome { DidNotRun, Failed, Ran };
  // Runs a key's function with (env, params, extra...): skipped when its text
  // is empty or suspended, errors reported once per key.
  RunOutcome runScriptForKey(const std::string& key, const foundation::Array& extraArguments,
                             foundation::Value* result);
  foundation::Array paramValuesForJS() const;
  void callJSThisFunctionNamed(const std::string& name);
  void eventScriptDidCompleteWithResult(const foundation::Value& result);
  void triggerRedraw();
  bool isKeySuspended(const std::string& key) const;

  // ----- errors and results
  foundation::Ref<foundation::Error> descriptiveErrorFromJSSandboxWithKey(const std::string& key,
                                                                        const std::string* script);
  void warnAboutJSErrorWhenSettingScriptKey(const std::string& key, const std::string& script);
  void warnAboutJSErrorWhenExecutingScriptForKey(const std::string& key);
  void displayWarningOfScriptError(const foundation::Error* error, const std::optional<std::string>& context);
  void displayScriptResult(const foundation::Value& result);
  // The Scripts tab while it exists (not owned); tests set a fake.
  void setScriptTabDisplay(FluxelScriptTabDisplay* display);
  // Text cut to `characters` UTF-8 characters, never inside a sequence.
  static std::string cutToCharacters(const std::string& text, size_t characters);
  uint64_t originID() const { return originID_; }

  // ----- interface definition and parameters
  std::vector<foundation::Ref<FluxelParameter>> makeParametersFromJSONInterfaceDef(const std::string& text);
  // item: one element of the definition; position: 0-based item position;
  // number: 1-based number among the parameters made (names, tags).
  foundation::Ref<FluxelParameter> createParameterFromJSONDerivedParamDesc(const foundation::Value& item,
                                                                          int64_t position, int64_t number);
  void scriptOwnedInputFieldAction(FluxelScriptControl* sender);
  void scriptOwnedParamButtonAction(FluxelScriptControl* sender);
  void scriptOwnedParamSegButtonAction(FluxelScriptControl* sender);
  bool runParamActionScriptForParamAtIndex(int64_t index, const foundation::Dictionary* actionInfo);

  // ----- assets
  foundation::Array embeddedAssets() const override;
  std::map<int64_t, std::string> embeddedAssetNames() const;
  int64_t indexOfEmbeddedAssetWithName(const std::string& name) const override;
  void scriptShouldSetAssetForIndex(foundation::Value asset, int64_t index) override;
  bool shouldReplaceAssetWithNewAsset(const foundation::Value& oldAsset, const foundation::Value* newAsset);
  // The asset-list delegate operations of the assets tab (indexes 0-based).
  foundation::Array contentsForViewController(foundation::Object*) const { return embeddedAssets(); }
  std::optional<std::string> nameForItemAtIndexInViewController(int64_t index, foundation::Object* tab) const;
  bool viewControllerShouldAddObjectAtIndex(foundation::Object*, const foundation::Value&, int64_t) const { return true; }
  bool viewControllerShouldDeleteObjectAtIndex(foundation::Object*, int64_t) const { return true; }
  void viewControllerDidAddObjectAtIndex(foundation::Object* tab, foundation::Value object, int64_t index);
  void viewControllerDidDeleteObjectAtIndex(foundation::Object* tab, int64_t index);
  foundation::Value viewControllerShouldModifyObjectAtIndexNewContent(foundation::Object* tab, int64_t index,
                                                                     const foundation::Value* content);
  void viewControllerDidModifyObjectAtIndex(foundation::Object* tab, int64_t index);
  std::optional<std::string> viewControllerProposedNameForObjectAtIndex(foundation::Object* tab,
                                                                       const std::optional<std::string>& proposed,
                                                                       int64_t index);
  // Revision now; one idle parameter-change notification per burst.
  void postNotifOfContentsChange();

  // ----- the node proxy's owner operations
  std::string scriptNodeName() const override { return name(); }
  std::vector<FluxelParameter*> scriptParameters() const override;
  foundation::Value jsonableValueForParamAtIndex(int64_t index) const override {
    return FluxelNode::jsonableValueForParamAtIndex(index);
  }
  foundation::Ref<orvscript::OVJSBridgeObject> bridgeForCustomParameter(FluxelParameter* parameter,
                                                                       duk_context* context) override;
  foundation::Ref<orvscript::OVJSBridgeObject> bridgeForViewControllerInJSContext(foundation::Object* viewController,
                                                                                 duk_context* context) override;
  bool setTextOfCustomParameter(FluxelParameter* parameter, const std::string& text) override;
  void refreshParameterAtIndex(int64_t index) override;
  void valueChangedForParameter(FluxelParameter* parameter) override { FluxelNode::valueChangedForParameter(parameter); }

  // ----- sys callbacks
  void jsSystemCallForBridgePrintTraceString(orvkit::OVJSBridge_System* bridge, const std::string& text) override;
  std::optional<foundation::Data> jsSystemCallForBridgeShouldLoadDataFromPathError(
      orvkit::OVJSBridge_System* bridge, const std::string& path, foundation::Ref<foundation::Error>* outError) override;
  // Folders whose regular files scripts may read (after resolving links);
  // the user and local script plug-in folders are always allowed.
  static void grantScriptFolder(const std::string& folder);
  static void revokeScriptFolders();

  // ----- presets, packages and the JavaScript text
  static constexpr int64_t kPackageClassMismatchErrorCode = 133100;
  static constexpr int64_t kNodeClassIDMismatchErrorCode = 138100;
  std::string packageIDForPresetNamed(const std::string& presetName, const std::string& category) const;
  std::string makeSingleJSFromScripts(const foundation::Dictionary& scripts) const;
  bool presetExistsForViewController(foundation::Object* viewController, const std::string& presetName,
                                     const std::string& category) const;
  void savePresetForViewController(foundation::Object* viewController, const std::string& presetName,
                                   const std::string& category);
  void importPresetForViewController(foundation::Object* viewController, const std::string& path,
                                     foundation::Ref<foundation::Error>* outError);
  void exportPresetForViewController(foundation::Object* viewController, const std::string& path,
                                     foundation::Ref<foundation::Error>* outError);
  void exportScriptsAsJSForViewController(foundation::Object* viewController, const std::string& path,
                                          foundation::Ref<foundation::Error>* outError);
  void importScriptsAsJSForViewController(foundation::Object* viewController, const std::string& path,
                                          foundation::Ref<foundation::Error>* outError);

  // ----- on-screen controls (the viewer, main thread)
  void renderOSCInSurfaceController(KRSurfaceRef surface, foundation::Object* controller) override;
  void mouseDownAtImagePositionController(FluxelPoint position, foundation::Object* controller) override;
  void mouseDraggedAtImagePositionController(FluxelPoint position, foundation::Object* controller) override;
  void mouseUpAtImagePositionController(FluxelPoint position, foundation::Object* controller) override;
  bool runEventScriptForKey(const std::string& key, FluxelPoint mouseLocation, foundation::Object* controller,
                            foundation::Value* result);

  // ----- tabs (indexes from 1: the Scripts tab, then the assets tab)
  virtual bool wantsEmbeddedAssetsTabInInfoView() const { return true; }
  int64_t numberOfTabbedInfoViews() const override;
  foundation::Ref<foundation::Object> infoViewControllerForTabAtIndex(int64_t index) const override;
  void willRemoveTabbedInfoViewsFromView() override;
  static std::optional<std::string> displayNameForScriptWithKey(const std::string& key);
  void scriptWasSavedInViewController(foundation::Object* viewController);
  void setOwner(FluxelTree* tree) override;

  // ----- copies and archiving
  static const char* const kArchiveKeyOriginalPluginPackageID;  // "FluxelNode_jsScriptable::originalPluginPackageID"
  static const char* const kArchiveKeyEmbeddedAssetNames;       // "FluxelNode_jsScriptable::embeddedAssetNamesDict"
  static const char* const kArchiveKeyScripts;                  // "FluxelNode_jsScriptable::scripts"
  static const char* const kArchiveKeyEmbeddedAssets;           // "FluxelNode_jsScriptable::embeddedAssets"
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  // The package identifier of the originating plug-in, also when it was not found.
  std::string originalPluginPackageID() const;
  foundation::Ref<FluxelNode> copy() const override;
  // The snapshot of `this` that copies take (own enumerable properties).
  foundation::Dictionary jsThisSnapshot() const;

 protected:
  virtual void awakenJSBridges() {}
  virtual foundation::Ref<orvscript::OVJSBridgeObject> createJSProxyForNode();
  virtual void didConstructJSThis();
  virtual void willDestroyJSThis();
  bool treeIsBeingEdited() const;

 private:
  struct SharedState;  // shared by a node and its copies
  void initJSSandbox();
  void storeJSThisSnapshot();
  void applyJSThisSnapshot(const foundation::Dictionary& snapshot);
  void noteRunFailure(const std::string& key);
  void replaceParameters(std::vector<foundation::Ref<FluxelParameter>> params);
  void runControlAction(FluxelScriptControl* sender, const char* function, foundation::Dictionary info);
  void handOverToMainThread(const char* field, const std::string& text);
  void distantTraceNotification(const foundation::Dictionary& userInfo);
  void stopObservingTraces() const;
  void reloadAssetsTab();

  // Fields in the order of the design; the rest follow.
  foundation::Dictionary scripts_;
  std::vector<std::string> sortedScriptKeys_;
  foundation::Dictionary scriptErrorState_;
  std::unique_ptr<orvscript::OVJSContainer> jsSandbox_;
  foundation::Ref<orvscript::OVJSBridgeObject> jsProxy_;
  foundation::Dictionary jsGlobals_;
  bool renderVariesOverTime_ = false;
  bool isInExecTest_ = false;
  bool isInParamCreation_ = false;
  bool isLackingParamUI_ = false;
  foundation::Ref<foundation::Object> originPlugin_;
  foundation::Dictionary paramJSBindingDicts_;
  std::map<const foundation::Object*, foundation::Ref<orvscript::OVJSBridgeObject>> customParamJSBridges_;
  foundation::Array embeddedAssets_;
  std::map<int64_t, std::string> embeddedAssetNames_;
  FluxelScriptTabDisplay* scriptViewCtrl_ = nullptr;  // the Scripts tab's display, while it exists
  mutable foundation::Ref<foundation::Object> scriptTab_;
  mutable foundation::Ref<foundation::Object> assetsTab_;
  mutable std::optional<uint64_t> traceObserver_;
  std::set<std::string> shownDistantErrors_;

  mutable std::recursive_mutex dataLock_;
  foundation::Dictionary thisSnapshot_;
  std::shared_ptr<SharedState> shared_;
  uint64_t originID_ = 0;
  foundation::Ref<orvkit::OVJSBridge_System> sys_;
  std::string archivedPluginPackageID_;
};
