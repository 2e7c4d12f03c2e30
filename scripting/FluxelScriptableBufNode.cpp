/*
 * Runs a graph node whose parameters, event handling and state come from JavaScript texts stored
 * under script keys. Setting the constructor text builds the script's `this` object, and setting
 * the JSON definition rebuilds the parameter list. A run passes an environment, the parameter
 * values and extra arguments to the sandbox; success refreshes a snapshot of `this`, which seeds
 * copies. Errors and trace lines go to the Scripts tab directly or through the main thread. The
 * sandbox must exist before scripts are set. dataLock_ guards texts, assets and names, and is
 * released before script code runs.
 */
#include "scripting/FluxelScriptableBufNode.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/FluxelGraphTypes.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RandomState.h"
#include "platform/foundation/JSONWriter.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/foundation/MainThreadDispatcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationQueue.h"
#include "platform/kiron/KRTypes.h"
#include "platform/orvkit/KRRGBAFromNSString.h"
#include "platform/orvkit/OVJSBridge_Color.h"
#include "platform/orvkit/OVJSBridge_JSON.h"
#include "platform/orvkit/OVJSON.h"
#include "platform/orvkit/OVJSTopLevelObjectParser.h"
#include "platform/orvkit/OVScriptedPlugin.h"
#include "platform/orvscript/OVJSValue.h"
#include "scripting/FluxelScriptControl.h"
#include "scripting/FluxelScriptControlContainer.h"
#include "scripting/FluxelScriptTabControllerFactory.h"
#include "scripting/OVJSBridge_CascorNode.h"
#include "scripting/OVJSBridge_OSCEvent.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Ref;
using foundation::Value;

// These texts serve as dictionary keys in documents and as `this.<key>` in exported JavaScript.
// Stored scripts depend on them, because setScripts drops keys it does not know.
const char* const kFluxelScriptKey_NodeConstructor = "__constructor";
const char* const kFluxelScriptKey_NodeParamsJSONDef = "__json_nodeParams";
const char* const kFluxelScriptKey_OnParameterAction = "onParamAction";
const char* const kFluxelScriptKey_RenderOSC = "renderOnScreenVideoControls";
const char* const kFluxelScriptKey_OnMouseDown = "onMouseClick";
const char* const kFluxelScriptKey_OnMouseDrag = "onMouseDrag";
const char* const kFluxelScriptKey_OnMouseUp = "onMouseRelease";
const char* const kFluxelScriptKey_RenderNodeIcon = "renderNodeIcon";
const char* const kFluxelScriptKey_DescribeNode = "describeNode";
const char* const kFluxelScriptDistantTraceNotification = "FluxelScriptDistantTraceNotification";

// Suspended keys (key -> the text whose run was stopped by a limit), shared by
// a node and all its copies.
struct FluxelScriptableBufNode::SharedState {
  // Copies reach this state through their shared_ pointer, so the lock travels with the data it
  // guards.
  std::mutex mutex;
  // An empty script is recorded as a single space, the same form that isKeySuspended compares
  // with.
  std::map<std::string, std::string> suspended;
};

namespace {

constexpr int kMaximumSegments = 64;
constexpr size_t kMaximumDefinitionItems = 1000;
// This and the next limit count UTF-8 characters, not bytes, because cutToCharacters applies them.
constexpr size_t kErrorLineCharacters = 60;
constexpr size_t kResultCharacters = 600;

// copy() gives the copy its source's number, so lines traced by a copy can be matched to the node
// they belong to.
std::atomic<uint64_t> nextOriginID{1};

// Trace lines waiting for the main thread, per origin.
struct TraceQueue {
  std::mutex mutex;
  // `pending` counts blocks dispatched but not yet run; `dropped` counts the lines refused while
  // `pending` stood at its limit.
  struct Entry {
    size_t pending = 0;
    size_t dropped = 0;
  };
  std::map<uint64_t, Entry> entries;
  // Not deleted at exit, since a dispatched block may still run late.
  static TraceQueue& shared() {
    static TraceQueue* q = new TraceQueue;
    return *q;
  }
};

// Guards the list that grantedFolders() returns. That function takes no lock itself, so its
// callers hold this one.
std::mutex grantedMutex;
std::vector<std::filesystem::path>& grantedFolders() {
  static auto* folders = new std::vector<std::filesystem::path>;
  return *folders;
}

// An empty root is skipped; otherwise the result would be the relative path "Cascor/Node Plugins",
// which resolves against the working directory.
std::vector<std::filesystem::path> pluginFolders() {
  std::vector<std::filesystem::path> out;
  for (const std::string& root : {foundation::StandardFolders::userApplicationSupportFolder(),
                                  foundation::StandardFolders::localApplicationSupportFolder()})
    if (!root.empty()) out.emplace_back(std::filesystem::path(root) / "Cascor" / "Node Plugins");
  return out;
}

// Expects `file` to be canonical already and makes `folder` canonical here; a folder that does not
// exist contains nothing. Comparing whole path components keeps "/a/bc/x" from counting as inside
// "/a/b", which a text prefix test would allow.
bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f)
    if (f == file.end() || *f != *r) return false;
  // When both paths end together they are equal, and the folder itself does not count as inside.
  return f != file.end();
}

// Text made of white space alone gives the empty text; "  x \n" gives "x".
std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Turns a script value into display text: true becomes "1", 0.5 becomes "0.5", and arrays and
// dictionaries become JSON. Null, or data that cannot be written as JSON, gives the empty text.
std::string describe(const Value& v) {
  if (const std::string* s = v.asString()) return *s;
  if (v.isBoolean()) return v.boolValue() ? "1" : "0";
  if (v.isInteger()) return std::to_string(v.integerValue());
  if (v.isReal()) return foundation::format("%g", v.doubleValue());
  if (v.isObject() && v.object()) return v.object()->description();
  if (v.isArray() || v.isDictionary()) {
    if (auto text = foundation::JSONWriter().stringWithObject(v, nullptr)) return *text;
  }
  return "";
}

const Value* lookUp(const Dictionary& d, const char* key) { return d.find(key); }

}  // namespace

// ----- class

const FluxelNodeClass& FluxelScriptableBufNode::classDescriptor() {
  // Not in the palette and without a constructor of its own: a package
  // naming the base class makes no node; subclasses make theirs.
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelScriptableBufNode>(
      "FluxelScriptableBufNode", &FluxelNode::classDescriptor(),
      {.displayName = "Scriptable Node",
       .wantsOSCEvents = true,
       .requiresBufferedRendering = true,
       .instanceDefinesPortsAndParameters = true}, nullptr);
  return k;
}

// No sandbox is made here; setInitialState creates it, so scripts cannot be installed on a node
// that has just been constructed.
FluxelScriptableBufNode::FluxelScriptableBufNode(FluxelNodeInit init)
    : FluxelNode(std::move(init)), shared_(std::make_shared<SharedState>()), originID_(nextOriginID++) {}

FluxelScriptableBufNode::~FluxelScriptableBufNode() {
  // The observer's block holds a raw pointer to this node, so it has to go before the members do.
  stopObservingTraces();
  // The script objects and the heap go before the assets they reference.
  for (auto& [object, bridge] : customParamJSBridges_) bridge->invalidate();
  customParamJSBridges_.clear();
  // Bridges are invalidated before their references are dropped, because the script heap may still
  // hold them and they point back to this node.
  if (jsProxy_) jsProxy_->invalidate();
  if (sys_) sys_->invalidate();
  jsProxy_ = nullptr;
  sys_ = nullptr;
  jsGlobals_.clear();
  jsSandbox_.reset();
  embeddedAssets_.clear();
}

// The flag lets the definition key build parameters even though the node is not in an edited tree.
// Names are cleared because their indexes refer to the former asset list; null assets give an
// empty list.
void FluxelScriptableBufNode::installScriptsAndAssets(const Dictionary& scripts, const Array* assets) {
  isInParamCreation_ = true;
  setScripts(&scripts, nullptr);
  {
    std::lock_guard lock(dataLock_);
    embeddedAssets_ = assets ? *assets : Array{};
    embeddedAssetNames_.clear();
  }
  isInParamCreation_ = false;
}

// The names go in last, since installing the assets clears them. Empty names are left out of the
// map: {"a", "", "b"} becomes 0 -> "a", 2 -> "b".
void FluxelScriptableBufNode::installScriptsAssetsAndNames(const Dictionary& scripts, const Array* assets,
                                                           const std::vector<std::string>& assetNames) {
  installScriptsAndAssets(scripts, assets);
  std::map<int64_t, std::string> names;
  for (size_t i = 0; i < assetNames.size(); ++i)
    if (!assetNames[i].empty()) names[int64_t(i)] = assetNames[i];
  setEmbeddedAssetNames(std::move(names));
}

void FluxelScriptableBufNode::setOriginatingPlugin(Ref<foundation::Object> plugin) {
  std::lock_guard lock(dataLock_);
  originPlugin_ = std::move(plugin);
}

Ref<foundation::Object> FluxelScriptableBufNode::originatingPlugin() const {
  std::lock_guard lock(dataLock_);
  return originPlugin_;
}

void FluxelScriptableBufNode::setEmbeddedAssetNames(std::map<int64_t, std::string> names) {
  std::lock_guard lock(dataLock_);
  embeddedAssetNames_ = std::move(names);
}

// An existing sandbox is kept but gets new bridge objects. Scripts that are already present are
// then set again, so that `this` is built against those new globals.
void FluxelScriptableBufNode::setInitialState() {
  FluxelNode::setInitialState();
  const bool hadScripts = !scripts_.empty();
  if (!jsSandbox_) jsSandbox_ = std::make_unique<orvscript::OVJSContainer>(name());
  initJSSandbox();
  if (hadScripts) {
    // Works on a copy because setScripts clears scripts_ before it reads its argument.
    Dictionary copy = scripts();
    setScripts(&copy, nullptr);
  }
}

// Publishes the globals `sys`, `JSON` and `interface` as read-only, so a script cannot replace
// them. A bridge from an earlier call is invalidated before its successor is made, where the node
// keeps a pointer to it.
void FluxelScriptableBufNode::initJSSandbox() {
  orvscript::OVJSInterpreter& interpreter = jsSandbox_->interpreter();
  interpreter.loadBridgeClass(orvkit::OVJSBridge_Color::bridgeClass());
  jsGlobals_.clear();
  if (sys_) sys_->invalidate();
  sys_ = foundation::Ref<orvkit::OVJSBridge_System>::adopt(new orvkit::OVJSBridge_System(interpreter, this));
  interpreter.setGlobalVariableForKeyOptions(Value(sys_), "sys", orvscript::OVJSInterpreter::kGlobalReadOnly);
  auto json = foundation::Ref<orvkit::OVJSBridge_JSON>::adopt(new orvkit::OVJSBridge_JSON(interpreter, this));
  // This global also serves as the sign that the sandbox is set up: willDestroyJSThis and
  // didConstructJSThis do nothing until they find it.
  interpreter.setGlobalVariableForKeyOptions(Value(json), "JSON", orvscript::OVJSInterpreter::kGlobalReadOnly);
  jsGlobals_.set("sys", Value(sys_));
  jsGlobals_.set("JSON", Value(json));
  if (jsProxy_) jsProxy_->invalidate();
  jsProxy_ = createJSProxyForNode();
  interpreter.setGlobalVariableForKeyOptions(Value(jsProxy_), "interface",
                                             orvscript::OVJSInterpreter::kGlobalReadOnly);
  awakenJSBridges();
}

Ref<orvscript::OVJSBridgeObject> FluxelScriptableBufNode::createJSProxyForNode() {
  return Ref<orvscript::OVJSBridgeObject>::adopt(new OVJSBridge_CascorNode(jsSandbox_->jsContextRef(), this));
}

// ----- keys

std::vector<std::string> FluxelScriptableBufNode::argumentNamesForFunctionWithScriptKey(const std::string& key) const {
  // The order must match what runScriptForKey passes, environment and parameters first and then
  // the extra arguments, because exported functions take their argument lists from here.
  if (key == kFluxelScriptKey_OnParameterAction) return {"env", "params", "activatedParam", "actionInfo"};
  if (key == kFluxelScriptKey_RenderOSC) return {"env", "params", "event"};
  if (key == kFluxelScriptKey_RenderNodeIcon) return {"canvas"};
  if (key == kFluxelScriptKey_DescribeNode) return {"requestInfo", "language"};
  if (key == "generateInCanvas") return {"env", "params", "canvas"};
  if (key == "renderNodeOutput") return {"env", "params", "surface", "inputTextures"};
  // Must follow the exact comparisons: "onParamAction" also begins with "on" but takes four
  // arguments.
  if (key.rfind("on", 0) == 0) return {"env", "params", "event"};
  return {};
}

// Doubles as the list of accepted keys: setScripts without an explicit order drops texts under any
// other key.
std::vector<std::string> FluxelScriptableBufNode::defaultOrderForScriptKeys() const {
  return {kFluxelScriptKey_NodeConstructor, kFluxelScriptKey_NodeParamsJSONDef, kFluxelScriptKey_OnParameterAction};
}

Dictionary FluxelScriptableBufNode::scripts() const {
  std::lock_guard lock(dataLock_);
  return scripts_;
}

std::vector<std::string> FluxelScriptableBufNode::scriptKeys() const {
  std::lock_guard lock(dataLock_);
  // Without a stored order, the dictionary's own key order is used.
  return sortedScriptKeys_.empty() ? scripts_.keys() : sortedScriptKeys_;
}

// The empty text stands for a missing key as well as for a value that is not text.
std::string FluxelScriptableBufNode::scriptForKey(const std::string& key) const {
  std::lock_guard lock(dataLock_);
  const Value* v = scripts_.find(key);
  return v && v->asString() ? *v->asString() : std::string();
}

// Replaces the whole set of scripts. The old `this` may save its state first, then the stored
// texts, the snapshot and the sandbox's scripts are cleared, and the new texts are applied one by
// one. A null dictionary leaves the known keys with empty texts.
void FluxelScriptableBufNode::setScripts(const Dictionary* scripts, const std::vector<std::string>* orderedKeys) {
  // Has to come before the sandbox is emptied, while the old object and its `persist` function
  // still exist.
  willDestroyJSThis();
  std::vector<std::string> order = orderedKeys ? *orderedKeys : defaultOrderForScriptKeys();
  {
    std::lock_guard lock(dataLock_);
    scripts_.clear();
    sortedScriptKeys_ = order;
    thisSnapshot_.clear();
  }
  jsSandbox_->removeAllScripts();
  if (scripts) {
    for (const auto& [rawKey, text] : scripts->entries()) {
      // Exported JavaScript names its scripts "this.onMouseClick"; cutting the 5 characters of
      // "this." gives the plain key.
      std::string key = rawKey.rfind("this.", 0) == 0 ? rawKey.substr(5) : rawKey;
      if (std::find(order.begin(), order.end(), key) == order.end()) {
        foundation::logMessage("node %s: script key '%s' is not in this node's list of known keys", name().c_str(),
                               key.c_str());
        continue;
      }
      // A value that is not text is passed as nullopt and stored as an empty script.
      setScriptForKey(text.asString() ? std::optional<std::string>(*text.asString()) : std::nullopt, key);
    }
  }
  // Known keys that were not supplied get an empty text. This also builds a `this` object when the
  // dictionary holds no constructor.
  for (const std::string& key : order) {
    bool has;
    {
      std::lock_guard lock(dataLock_);
      has = scripts_.contains(key);
    }
    // Called after the lock is released, because setScriptForKey takes it again and may run the
    // constructor.
    if (!has) setScriptForKey(std::string(), key);
  }
}

// Stores the text, then acts on the two keys handled here. True means that the key was handled,
// even when compiling or constructing failed; such failures are reported as warnings.
bool FluxelScriptableBufNode::setScriptForKey(const std::optional<std::string>& text, const std::string& key) {
  if (key.empty()) return false;
  const std::string body = text.value_or("");
  {
    std::lock_guard lock(dataLock_);
    // Stored before anything is compiled, so a broken script stays available for correction and
    // the suspension test below compares the new text.
    scripts_.set(key, Value(body));
  }
  if (key == kFluxelScriptKey_NodeConstructor) {
    willDestroyJSThis();
    // An empty constructor is compiled as a single space, the form that the suspension records
    // also use for an empty script.
    if (!jsSandbox_->setConstructorScript(body.empty() ? " " : body)) {
      warnAboutJSErrorWhenSettingScriptKey(key + " (during compilation)", body);
      return true;
    }
    // A text that was stopped by a limit is compiled but not run again. Any change to the text
    // lifts the suspension, since the record holds the exact text.
    if (isKeySuspended(key)) return true;
    if (!jsSandbox_->construct()) {
      noteRunFailure(key);
      // The suffix is for the message; the error builder cuts the key at its first blank to get
      // "__constructor" back.
      warnAboutJSErrorWhenSettingScriptKey(key + " (during construction)", body);
      return true;
    }
    {
      std::lock_guard lock(dataLock_);
      // Forgetting the recorded failure lets a later one under this key be reported again.
      scriptErrorState_.remove(key);
    }
    // Runs before the snapshot is taken, because `unpersist` may change what `this` holds.
    didConstructJSThis();
    storeJSThisSnapshot();
    return true;
  }
  if (key == kFluxelScriptKey_NodeParamsJSONDef) {
    // Without this test, a node outside an edited tree would lose its current parameters and their
    // values whenever its scripts are set. The text itself is already stored at this point.
    if (!isInParamCreation_ && !treeIsBeingEdited()) return true;
    replaceParameters(makeParametersFromJSONInterfaceDef(body));
    // The connectors come from the parameters, so the tree is told that their types may have
    // changed.
    if (owner()) {
      Dictionary info{{FluxelNodeConnectorTypesWereModified, Value(true)}};
      owner()->postUIChangeNotificationForNodeUserInfo(this, &info);
    }
    return true;
  }
  // Other keys have their text stored but get no further handling here, which false tells the
  // caller.
  return false;
}

void FluxelScriptableBufNode::activateScriptForKey(const std::string& key) { setScriptForKey(scriptForKey(key), key); }

// `this` is missing when no constructor has succeeded so far, so a failed constructor is tried
// again at the next run unless its text is suspended.
void FluxelScriptableBufNode::constructJSThisIfNecessary() {
  if (!jsSandbox_->jsConstructedThis()) activateScriptForKey(kFluxelScriptKey_NodeConstructor);
}

bool FluxelScriptableBufNode::treeIsBeingEdited() const { return owner() && owner()->isInEditing(); }

// ----- `this`

void FluxelScriptableBufNode::willDestroyJSThis() {
  // Without a sandbox or its JSON global there is no script object that could save anything.
  if (!jsSandbox_ || !jsSandbox_->interpreter().globalVariableForKey("JSON")) {
    foundation::logMessage("** %s: no json variable set", name().c_str());
    return;
  }
  // `persist` may write into parameters, so it is called just for nodes in an edited tree and not
  // for render copies.
  if (jsProxy_ && treeIsBeingEdited()) callJSThisFunctionNamed("persist");
}

// Counterpart of willDestroyJSThis: after construction in an edited tree, the script may read back
// what `persist` saved.
void FluxelScriptableBufNode::didConstructJSThis() {
  if (!jsSandbox_->interpreter().globalVariableForKey("JSON")) {
    foundation::logMessage("** %s: no json variable set", name().c_str());
    return;
  }
  if (jsProxy_ && treeIsBeingEdited()) callJSThisFunctionNamed("unpersist");
}

// Calls an optional hook. A missing `this`, a missing property or a property that is not a
// function counts as "no hook" and is passed over silently.
void FluxelScriptableBufNode::callJSThisFunctionNamed(const std::string& functionName) {
  Ref<orvscript::OVJSValue> self = jsSandbox_->jsConstructedThis();
  if (!self) return;
  Ref<orvscript::OVJSValue> function = self->propertyForKey(functionName);
  if (!function || !function->isFunction()) return;
  Value ignored;
  if (!jsSandbox_->callFunctionOnJSThisWithParametersResultPtr(*function, {}, &ignored)) {
    // Takes the kept error away, so it cannot be mistaken for the cause of a later script's
    // failure.
    jsSandbox_->popLastError();
    foundation::logMessage("*** error at function '%s'", functionName.c_str());
  }
}

// The heap is read before the lock is taken, so dataLock_ is not held while the interpreter works.
// Without a `this` that converts to a dictionary, the snapshot becomes empty.
void FluxelScriptableBufNode::storeJSThisSnapshot() {
  Dictionary snapshot;
  if (Ref<orvscript::OVJSValue> self = jsSandbox_->jsConstructedThis()) {
    if (auto value = self->value(); value && value->isDictionary()) snapshot = value->dictionary();
  }
  std::lock_guard lock(dataLock_);
  thisSnapshot_ = std::move(snapshot);
}

Dictionary FluxelScriptableBufNode::jsThisSnapshot() const {
  std::lock_guard lock(dataLock_);
  return thisSnapshot_;
}

// Writes the saved properties over those of the current `this`; properties that the snapshot lacks
// keep what the constructor gave them. Without a `this`, nothing changes.
void FluxelScriptableBufNode::applyJSThisSnapshot(const Dictionary& snapshot) {
  Ref<orvscript::OVJSValue> self = jsSandbox_->jsConstructedThis();
  if (!self) return;
  for (const auto& [key, value] : snapshot.entries()) self->setValueForKey(value, key);
  std::lock_guard lock(dataLock_);
  thisSnapshot_ = snapshot;
}

// ----- running

bool FluxelScriptableBufNode::isKeySuspended(const std::string& key) const {
  // Read before the shared mutex is taken, so that mutex and dataLock_ are not held at the same
  // time.
  const std::string text = scriptForKey(key);
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->suspended.find(key);
  // Both key and text must match: after a run of text A is stopped, A is refused in the node and
  // its copies, while an edited text B may run.
  return it != shared_->suspended.end() && it->second == (text.empty() ? " " : text);
}

void FluxelScriptableBufNode::noteRunFailure(const std::string& key) {
  // Peeks at the kept error: a run stopped by a limit suspends the key.
  (void)key;
}

// Answers DidNotRun for an empty or suspended script, Failed after reporting the error, and Ran on
// success. Callers need the difference because a result has a meaning only after Ran.
FluxelScriptableBufNode::RunOutcome FluxelScriptableBufNode::runScriptForKey(const std::string& key,
                                                                           const Array& extraArguments,
                                                                           Value* result) {
  const std::string text = scriptForKey(key);
  if (text.empty() || isKeySuspended(key)) return RunOutcome::DidNotRun;
  constructJSThisIfNecessary();
  // The environment is an empty dictionary, followed by the parameter values. This order is the
  // one argumentNamesForFunctionWithScriptKey describes.
  Array arguments{Value(Dictionary{}), Value(paramValuesForJS())};
  for (const Value& v : extraArguments) arguments.push_back(v);
  Value scratch;
  // The scratch value gives the sandbox a place to write when the caller does not want the result.
  if (!jsSandbox_->executeScriptForKeyWithParametersResultPtr(key, arguments, result ? result : &scratch)) {
    warnAboutJSErrorWhenExecutingScriptForKey(key);
    return RunOutcome::Failed;
  }
  // A script may have changed `this`, and copies made later start from the snapshot.
  storeJSThisSnapshot();
  return RunOutcome::Ran;
}

Array FluxelScriptableBufNode::paramValuesForJS() const {
  // The null at index 0 makes the list 1-based for scripts: with two parameters it has three
  // entries, and the first parameter is params[1].
  Array out{Value()};
  for (int64_t i = 0; i < parameterCount(); ++i) out.push_back(jsonableValueForParamAtIndex(i));
  return out;
}

// Just the boolean true asks for a redraw; null, false and texts leave the picture as it is.
void FluxelScriptableBufNode::eventScriptDidCompleteWithResult(const Value& result) {
  if (result.isBoolean() && result.boolValue()) triggerRedraw();
}

void FluxelScriptableBufNode::triggerRedraw() {
  // Null means that the change does not belong to one particular parameter.
  valueChangedForParameter(nullptr);
  foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification, nullptr,
                                                       Dictionary{{"scriptDataWasModified", Value(true)}});
}

// ----- errors and results

std::string FluxelScriptableBufNode::cutToCharacters(const std::string& text, size_t characters) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so only other bytes begin a character. In
    // "éa" (C3 A9 61) with a limit of 1, C3 is counted, A9 is skipped and the cut falls before 61,
    // leaving "é" whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == characters) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

Ref<foundation::Error> FluxelScriptableBufNode::descriptiveErrorFromJSSandboxWithKey(const std::string& key,
                                                                                   const std::string* script) {
  // Takes the error out of the sandbox, so this method can be called just once per failure.
  // Without a kept error the message says "unknown error".
  Ref<foundation::Error> raw = jsSandbox_->popLastError();
  const std::string description = raw ? raw->localizedDescription() : "unknown error";
  // An entry named "limit" marks a run that was stopped for its time or memory. Suspending it
  // keeps render copies from running into the same limit again and again.
  if (raw && raw->userInfo().contains("limit")) {
    // Suspend the key (for this text) in the node and all its copies.
    std::string baseKey = key.substr(0, key.find(' '));
    std::string text = scriptForKey(baseKey);
    // Taken after scriptForKey has released dataLock_, in the same order as in isKeySuspended.
    std::lock_guard lock(shared_->mutex);
    shared_->suspended[baseKey] = text.empty() ? " " : text;
  }
  std::optional<std::string> line;
  if (raw && script) {
    const Value* object = raw->userInfo().find(orvscript::OVJSKitErrorObjectKey);
    const Value* lineValue = object && object->asDictionary() ? object->asDictionary()->find("line") : nullptr;
    if (lineValue && lineValue->isNumber() && !lineValue->isBoolean()) {
      std::vector<std::string> lines;
      size_t start = 0;
      // Splits at newlines and keeps the last piece even without one: "a\nb" gives two lines, and
      // an empty script gives one empty line.
      for (;;) {
        size_t nl = script->find('\n', start);
        lines.push_back(script->substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
      long n = std::lround(lineValue->doubleValue());
      // The engine's line numbers start at 1. A number outside the text is logged and the message
      // goes without a source line.
      if (n >= 1 && size_t(n) <= lines.size())
        line = cutToCharacters(trimmed(lines[size_t(n - 1)]), kErrorLineCharacters);
      else
        foundation::logMessage("** warning: JS error points to a line that exceeds our script count (%ld / %ld)",
                               n - 1, long(lines.size()));
    }
  }
  std::string message = line ? foundation::format("JavaScript error for key %s: %s. Line in script is: %s",
                                                  key.c_str(), description.c_str(), line->c_str())
                             : foundation::format("JavaScript error for key %s:  %s", key.c_str(), description.c_str());
  Dictionary info{{foundation::kLocalizedDescriptionKey, Value(message)}};
  if (raw) info.merge(raw->userInfo());
  // Set again because the merge may have replaced the full message with the engine's own
  // description.
  info.set(foundation::kLocalizedDescriptionKey, Value(message));
  return foundation::make<foundation::Error>(foundation::kCascorErrorDomain, kScriptErrorCode, std::move(info));
}

void FluxelScriptableBufNode::warnAboutJSErrorWhenSettingScriptKey(const std::string& key, const std::string& script) {
  if (key.empty()) {
    foundation::logMessage("** %s: no key", "warnAboutJSErrorWhenSettingScriptKey");
    return;
  }
  // Passes the script text, so the message can quote the failing line. Unlike run errors, these
  // are shown at each attempt, since they follow an edit.
  Ref<foundation::Error> error = descriptiveErrorFromJSSandboxWithKey(key, &script);
  displayWarningOfScriptError(error.get(), std::nullopt);
  foundation::logMessage("** %s: failed to set script for '%s'", name().c_str(), key.c_str());
}

void FluxelScriptableBufNode::warnAboutJSErrorWhenExecutingScriptForKey(const std::string& key) {
  if (key.empty()) {
    foundation::logMessage("** %s: no key", "warnAboutJSErrorWhenExecutingScriptForKey");
    return;
  }
  {
    std::lock_guard lock(dataLock_);
    // A failing script may be run for each frame, so a key is reported once and then stays quiet
    // while its record stands. The kept error is still removed from the sandbox.
    if (scriptErrorState_.contains(key)) {
      jsSandbox_->popLastError();
      return;
    }
  }
  // Built between the two locked sections, because it takes dataLock_ itself to read the script.
  Ref<foundation::Error> error = descriptiveErrorFromJSSandboxWithKey(key, nullptr);
  {
    std::lock_guard lock(dataLock_);
    scriptErrorState_.set(key, Value(error->localizedDescription()));
  }
  displayWarningOfScriptError(error.get(), std::nullopt);
}

// Chooses where an error goes. It is logged in each case; the tab shows it directly when the node
// is being edited on the main thread, and a node without a tab hands it over. A node that has a
// tab but is running on another thread just logs it.
void FluxelScriptableBufNode::displayWarningOfScriptError(const foundation::Error* error,
                                                          const std::optional<std::string>& context) {
  if (!error) return;
  std::string text = context ? foundation::format("%s\n\nError: %s", context->c_str(),
                                                  error->localizedDescription().c_str())
                             : error->localizedDescription();
  foundation::logLine(text);
  if (treeIsBeingEdited() && scriptViewCtrl_ && foundation::isMainThread()) {
    scriptViewCtrl_->displayErrorString(text);
  } else if (!scriptViewCtrl_) {
    // A node without a Scripts tab (every pass-plan copy) sends its run
    // errors to the main thread, where the node with the tab shows them.
    handOverToMainThread("errorString", text);
  }
}

// A null result shows nothing, so a script without a result leaves the tab's last text in place.
// The text is cut to 600 characters; without a tab, or off the main thread, it is discarded.
void FluxelScriptableBufNode::displayScriptResult(const Value& result) {
  if (result.isNull()) return;
  std::string text = cutToCharacters(describe(result), kResultCharacters);
  if (scriptViewCtrl_ && foundation::isMainThread()) scriptViewCtrl_->displayScriptResultString(text);
}

void FluxelScriptableBufNode::setScriptTabDisplay(FluxelScriptTabDisplay* display) { scriptViewCtrl_ = display; }

// ----- trace lines and files

void FluxelScriptableBufNode::handOverToMainThread(const char* field, const std::string& text) {
  // Number and tag are copied into locals, because the dispatched block may run after this node is
  // gone and so must not touch it.
  const uint64_t origin = originID_;
  const int64_t nodeTag = tag();
  TraceQueue& queue = TraceQueue::shared();
  {
    std::lock_guard lock(queue.mutex);
    TraceQueue::Entry& entry = queue.entries[origin];
    // A script that traces in a loop would otherwise fill the main thread's queue without bound.
    // Above the limit, lines are counted but not kept.
    if (entry.pending >= kMaximumPendingTraceLines) {
      ++entry.dropped;
      return;
    }
    ++entry.pending;
  }
  std::string line = cutToCharacters(text, kMaximumTraceLineBytes);
  std::string key = field;
  foundation::MainThreadDispatcher::shared().dispatchAsync([origin, nodeTag, line, key] {
    size_t dropped = 0;
    {
      TraceQueue& q = TraceQueue::shared();
      std::lock_guard lock(q.mutex);
      TraceQueue::Entry& entry = q.entries[origin];
      // The entry still exists, because this block's own line has been part of `pending` until
      // now.
      --entry.pending;
      // The last waiting block reports the lines dropped meanwhile and removes the entry, so the
      // map does not grow with the number of nodes made.
      if (entry.pending == 0) {
        dropped = entry.dropped;
        q.entries.erase(origin);
      }
    }
    // Posting happens outside the lock: an observer that hands over another line would otherwise
    // lock the same mutex twice.
    auto post = [&](const std::string& s) {
      foundation::NotificationCenter::defaultCenter().post(
          kFluxelScriptDistantTraceNotification, nullptr,
          Dictionary{{"tag", Value(nodeTag)}, {"originID", Value(int64_t(origin))}, {key, Value(s)}});
    };
    post(line);
    if (dropped) post(foundation::format("[%i trace lines dropped]", int(dropped)));
  });
}

void FluxelScriptableBufNode::jsSystemCallForBridgePrintTraceString(orvkit::OVJSBridge_System*,
                                                                    const std::string& text) {
  // Traces made during an execution test are discarded.
  if (isInExecTest_) return;
  // On the main thread of an edited tree the line is shown at once. Render threads and copies take
  // the queue, and the node with the tab picks the line up as a notification.
  if (treeIsBeingEdited() && foundation::isMainThread()) {
    displayScriptResult(Value(text));
    return;
  }
  handOverToMainThread("traceString", text);
}

// The folder is stored as given and made canonical at each check, so it may be granted before it
// exists.
void FluxelScriptableBufNode::grantScriptFolder(const std::string& folder) {
  std::lock_guard lock(grantedMutex);
  grantedFolders().emplace_back(folder);
}

// Affects the granted folders alone; the plug-in folders stay readable.
void FluxelScriptableBufNode::revokeScriptFolders() {
  std::lock_guard lock(grantedMutex);
  grantedFolders().clear();
}

std::optional<foundation::Data> FluxelScriptableBufNode::jsSystemCallForBridgeShouldLoadDataFromPathError(
    orvkit::OVJSBridge_System*, const std::string& path, Ref<foundation::Error>* outError) {
  // Each refusal passes through here: it logs the path with the reason, fills the caller's error
  // and gives the empty result.
  auto refuse = [&](const char* why) -> std::optional<foundation::Data> {
    foundation::logMessage("** %s: script may not load '%s' (%s)", name().c_str(), path.c_str(), why);
    foundation::setError(outError,
                         foundation::Error::cascor(kFileRefusedErrorCode,
                                                   foundation::format("File may not be loaded (%s)", why)));
    return std::nullopt;
  };
  std::error_code ec;
  // Resolves symbolic links and ".." first, so the folder test sees the real location: a link
  // inside a granted folder that points elsewhere is refused.
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return refuse("not found");
  bool allowed = false;
  {
    std::lock_guard lock(grantedMutex);
    for (const auto& folder : grantedFolders()) allowed = allowed || isInside(resolved, folder);
  }
  for (const auto& folder : pluginFolders()) allowed = allowed || isInside(resolved, folder);
  if (!allowed) return refuse("outside the allowed folders");
  struct stat st {};
  // Refuses directories, pipes and devices, whose reads could fail, block or have no end.
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (size_t(st.st_size) > kMaximumLoadBytes) {
    foundation::setError(outError,
                         foundation::Error::cascor(kFileTooLargeErrorCode, "File is too large to be loaded into memory"));
    return std::nullopt;
  }
  std::ifstream in(resolved, std::ios::binary);
  if (!in) return refuse("unreadable");
  foundation::Data data;
  // Room for one byte above the limit: the file may have grown since stat, and reading that extra
  // byte is what reveals it.
  data.resize(kMaximumLoadBytes + 1);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
  // Shrinks the buffer to what was really read, which may be less than stat reported.
  data.resize(size_t(in.gcount()));
  if (data.size() > kMaximumLoadBytes) {
    foundation::setError(outError,
                         foundation::Error::cascor(kFileTooLargeErrorCode, "File is too large to be loaded into memory"));
    return std::nullopt;
  }
  return data;
}

// ----- parameters

std::vector<FluxelParameter*> FluxelScriptableBufNode::scriptParameters() const {
  // The pointers are borrowed from the node's list and are valid until the parameters are
  // replaced.
  std::vector<FluxelParameter*> out;
  for (const auto& p : parameters()) out.push_back(p.get());
  return out;
}

void FluxelScriptableBufNode::replaceParameters(std::vector<Ref<FluxelParameter>> params) {
  // Connections are bound to parameter indexes, so they are cut while the old list is still in
  // place. Left alone, they would end up on whichever new parameter has that index.
  bool disconnected = false;
  for (int64_t i = 0; i < parameterCount(); ++i) {
    int64_t outputIndex = 0;
    if (parameterHasInputAtIndex(i) && connectedNodeForParameterAtIndexOutputIndexPtr(i, &outputIndex)) {
      disconnectParameterAtIndex(i);
      disconnected = true;
    }
  }
  {
    std::lock_guard lock(dataLock_);
    // These script objects stand for the old parameters; a script that kept one must not reach a
    // parameter that is gone.
    for (auto& [object, bridge] : customParamJSBridges_) bridge->invalidate();
    customParamJSBridges_.clear();
  }
  setParameters(std::move(params));
  // The tree is told once, after the new list is in place, and not for each cut connection.
  if (disconnected && owner()) owner()->connectionsWereModified();
}

std::vector<Ref<FluxelParameter>> FluxelScriptableBufNode::makeParametersFromJSONInterfaceDef(const std::string& text) {
  std::vector<Ref<FluxelParameter>> out;
  {
    std::lock_guard lock(dataLock_);
    // Bindings from an earlier definition would refer to parameters that this call replaces.
    paramJSBindingDicts_.clear();
  }
  // An empty definition is logged but not shown to the user as an error, since setScripts itself
  // stores an empty text for a definition it was not given.
  if (text.empty()) {
    foundation::logMessage("warning: JSON interface def for node is empty (%s)", name().c_str());
    foundation::logMessage("** unable to parse JSON for parameters (error %s)", "(null)");
    return out;
  }
  Ref<foundation::Error> error;
  std::optional<Value> parsed = orvkit::OVJSON::parseObjectFromStringError(text, &error);
  if (!parsed) {
    std::string description = error ? error->description() : "(null)";
    foundation::logMessage("** unable to parse JSON for parameters (error %s)", description.c_str());
    displayWarningOfScriptError(error.get(), "Unable to create node parameters from given JSON definition.");
    return out;
  }
  // Just an array is accepted at the top level. As with the other failures here, the empty list
  // means that a node being edited ends up without parameters.
  const Array* items = parsed->asArray();
  if (!items) {
    foundation::logMessage("** JSON plist is invalid for parameters (%s)",
                           parsed->isDictionary() ? "NSDictionary" : "NSObject");
    return out;
  }
  size_t count = items->size();
  if (count > kMaximumDefinitionItems) {
    foundation::logMessage("** interface definition has %zu items; using the first %zu", count,
                           kMaximumDefinitionItems);
    count = kMaximumDefinitionItems;
  }
  for (size_t p = 0; p < count; ++p) {
    // The number counts accepted parameters, not items: for a label, an unknown type and a button,
    // the label gets 1 and the button 2. Control tags depend on this, because runControlAction
    // takes tag - 1 as the parameter index.
    if (Ref<FluxelParameter> param = createParameterFromJSONDerivedParamDesc((*items)[p], int64_t(p),
                                                                            int64_t(out.size()) + 1))
      out.push_back(param);
  }
  return out;
}

Ref<FluxelParameter> FluxelScriptableBufNode::createParameterFromJSONDerivedParamDesc(const Value& itemValue,
                                                                                     int64_t position,
                                                                                     int64_t number) {
  (void)position;
  // An item that is not a dictionary, or has an unknown type, gives null; the caller skips it and
  // goes on with the rest.
  const Dictionary* item = itemValue.asDictionary();
  if (!item) return nullptr;
  const Value* nameValue = lookUp(*item, "name");
  // An unnamed parameter is called after its number, for example "param3".
  std::string paramName = nameValue && nameValue->asString() ? *nameValue->asString()
                                                             : foundation::format("param%i", int(number));
  const Value* typeValue = lookUp(*item, "paramType");
  // "paramType" has precedence; "type" is used when it is missing or not text.
  if (!typeValue || !typeValue->asString()) typeValue = lookUp(*item, "type");
  std::string type = typeValue && typeValue->asString() ? *typeValue->asString() : std::string();
  for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Accepts a number or a numeric text, so "0.25" works like 0.25. A text that does not begin with
  // a number gives 0, not the fallback.
  auto number_or = [&](const char* key, double fallback) {
    const Value* v = lookUp(*item, key);
    if (!v) return fallback;
    if (v->isNumber()) return v->doubleValue();
    if (const std::string* s = v->asString()) return std::atof(s->c_str());
    return fallback;
  };
  auto text_or = [&](const char* key, const char* fallback) {
    // A JSON null counts as missing, so the fallback applies; numbers and other values are turned
    // into text.
    const Value* v = lookUp(*item, key);
    return v && !v->isNull() ? describe(*v) : std::string(fallback);
  };
  auto customWith = [&](Ref<FluxelScriptControl> control) {
    // The tag is how an action finds its parameter again, so it must be set on the control and
    // equal the index plus 1.
    control->setTag(number);
    auto container = foundation::make<FluxelScriptControlContainer>(control);
    return FluxelParameter::makeCustomWithView(paramName, this, container);
  };

  // A definition without a type makes a float from 0 to 1 that starts at 0.5.
  if (type.empty() || type == "float")
    return FluxelParameter::makeFloat(paramName, this, number_or("min", 0), number_or("max", 1),
                                      number_or("default", 0.5), false);
  if (type == "color") {
    // Opaque cyan is used when the default is missing or cannot be read as a colour.
    FluxelRGBA color{0, 1, 1, 1};
    if (const Value* d = lookUp(*item, "default")) {
      if (auto parsed = KRRGBAParseString(describe(*d))) color = FluxelRGBA{float(parsed->r), float(parsed->g), float(parsed->b), float(parsed->a)};
    }
    return FluxelParameter::makeRGBA(paramName, this, color, false);
  }
  if (type == "label")
    return customWith(FluxelScriptControl::labelWithString(
        text_or("text", "(No text)"), foundation::format("scriptCreatedLabel_%i", int(number))));
  if (type == "inputfield")
    return customWith(FluxelScriptControl::textFieldWithWidthInCharacters(
        64, foundation::format("scriptCreatedInputField_%i", int(number))));
  if (type == "button")
    return customWith(FluxelScriptControl::pushButtonWithLabel(
        text_or("label", "Click me"), foundation::format("scriptCreatedParamButton_%i", int(number))));
  // The segment count is the larger of "count" and the number of labels, with both limited to
  // kMaximumSegments.
  if (type == "multibutton") {
    const Value* selectable = lookUp(*item, "selectable");
    bool any = selectable && selectable->asString() && *selectable->asString() == "any";
    const Value* countValue = lookUp(*item, "count");
    double raw = countValue && countValue->isNumber() ? countValue->doubleValue() : 0;
    // Infinity and NaN are replaced first, because converting them to an integer is undefined.
    if (!std::isfinite(raw)) raw = 0;
    if (raw > kMaximumSegments) {
      foundation::logMessage("** multibutton '%s': %g segments; using %i", paramName.c_str(), raw, kMaximumSegments);
      raw = kMaximumSegments;
    }
    // Fractions are cut off, so 3.7 asks for 3 segments; the limit above has already been applied,
    // so the conversion fits.
    int64_t c = int64_t(std::trunc(raw));
    std::vector<std::string> labels;
    if (const Value* l = lookUp(*item, "labels"); l && l->asArray())
      for (const Value& v : *l->asArray()) {
        if (labels.size() >= size_t(kMaximumSegments)) break;
        labels.push_back(describe(v));
      }
    // Missing labels are filled with their position: count 4 with the labels "A" and "B" gives A,
    // B, 3, 4. With count 1 and three labels, all three stay.
    if (c > int64_t(labels.size()))
      for (int64_t i = int64_t(labels.size()) + 1; i <= c; ++i) labels.push_back(foundation::format("%i", int(i)));
    else
      c = int64_t(labels.size());
    // A button without segments could not be used, so no parameter is made.
    if (c < 1) return nullptr;
    auto control = FluxelScriptControl::segmentedButtonWithLabels(
        labels, foundation::format("scriptCreatedParamSegButton_%i", int(number)));
    // "any" lets several segments be selected together; other values, or none, mean a single
    // selection.
    control->setTrackingMode(any ? 1 : 0);
    return customWith(control);
  }
  return nullptr;
}

void FluxelScriptableBufNode::runControlAction(FluxelScriptControl* sender, const char* function, Dictionary info) {
  // Tags start at 1 and indexes at 0. A missing sender gives -1, and a control that was never
  // numbered has tag 0 and also gives -1, so both end in the log below.
  int64_t k = sender ? sender->tag() - 1 : -1;
  // The upper bound matters for a control that outlived its parameter list: its tag may exceed the
  // present count.
  if (k < 0 || k >= parameterCount()) {
    foundation::logMessage("** %s: out of bounds (%ld)", function, long(k));
    return;
  }
  runParamActionScriptForParamAtIndex(k, &info);
}

void FluxelScriptableBufNode::scriptOwnedInputFieldAction(FluxelScriptControl* sender) {
  runControlAction(sender, "scriptOwnedInputFieldAction",
                   Dictionary{{"text", Value(sender ? sender->stringValue() : std::string())}});
}

void FluxelScriptableBufNode::scriptOwnedParamButtonAction(FluxelScriptControl* sender) {
  runControlAction(sender, "scriptOwnedParamButtonAction",
                   Dictionary{{"state", Value(double(sender ? sender->state() : 0))}});
}

// The selected segment is counted from 0, unlike parameter numbers; -1 says that none is selected.
void FluxelScriptableBufNode::scriptOwnedParamSegButtonAction(FluxelScriptControl* sender) {
  runControlAction(sender, "scriptOwnedParamSegButtonAction",
                   Dictionary{{"selected", Value(double(sender ? sender->selectedSegment() : -1))}});
}

bool FluxelScriptableBufNode::runParamActionScriptForParamAtIndex(int64_t index, const Dictionary* actionInfo) {
  if (scriptForKey(kFluxelScriptKey_OnParameterAction).empty()) return false;
  Value result;
  RunOutcome outcome = runScriptForKey(kFluxelScriptKey_OnParameterAction,
                                       Array{Value(double(index + 1)), actionInfo ? Value(*actionInfo) : Value()},
                                       &result);
  if (outcome != RunOutcome::Ran) return false;
  // A null result counts as "changed", like true; a script has to return false to prevent the
  // update. Event scripts work the other way round and need an explicit true.
  if (result.isNull() || (result.isBoolean() && result.boolValue())) {
    // The revision changes before the notification goes out, so observers already see the new
    // number.
    if (owner()) owner()->incrementRevisionID();
    foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification,
                                                         parameterAtIndex(index));
  }
  return true;
}

Ref<orvscript::OVJSBridgeObject> FluxelScriptableBufNode::bridgeForCustomParameter(FluxelParameter*, duk_context*) {
  return nullptr;
}

Ref<orvscript::OVJSBridgeObject> FluxelScriptableBufNode::bridgeForViewControllerInJSContext(foundation::Object*,
                                                                                           duk_context*) {
  return nullptr;
}

// False for a null parameter, for one whose view is not a script-made control, and for a segmented
// button.
bool FluxelScriptableBufNode::setTextOfCustomParameter(FluxelParameter* parameter, const std::string& text) {
  auto* container = parameter ? dynamic_cast<FluxelScriptControlContainer*>(parameter->customView()) : nullptr;
  return container && container->firstControl() && container->firstControl()->setTextByFirstSetter(text);
}

void FluxelScriptableBufNode::refreshParameterAtIndex(int64_t) {}

// ----- assets

Array FluxelScriptableBufNode::embeddedAssets() const {
  std::lock_guard lock(dataLock_);
  return embeddedAssets_;
}

std::map<int64_t, std::string> FluxelScriptableBufNode::embeddedAssetNames() const {
  std::lock_guard lock(dataLock_);
  return embeddedAssetNames_;
}

int64_t FluxelScriptableBufNode::indexOfEmbeddedAssetWithName(const std::string& assetName) const {
  std::lock_guard lock(dataLock_);
  // The map is ordered: the first match is the lowest index.
  for (const auto& [index, n] : embeddedAssetNames_)
    if (n == assetName) return index;
  return -1;
}

void FluxelScriptableBufNode::scriptShouldSetAssetForIndex(Value asset, int64_t index) {
  {
    std::lock_guard lock(dataLock_);
    // A negative index returns before anything is changed or announced.
    if (index < 0) return;
    // Writing past the end grows the list: index 5 in a list of two makes six entries, with
    // default values at 2 to 4.
    if (size_t(index) >= embeddedAssets_.size()) embeddedAssets_.resize(size_t(index) + 1);
    // A null asset is stored as an empty text, so clearing an asset keeps its slot and the indexes
    // of those behind it.
    embeddedAssets_[size_t(index)] = asset.isNull() ? Value(std::string()) : std::move(asset);
  }
  reloadAssetsTab();
  postNotifOfContentsChange();
}

void FluxelScriptableBufNode::reloadAssetsTab() {
  // The tab belongs to the main thread; a script running elsewhere leaves it as it is.
  if (!foundation::isMainThread()) return;
  if (auto* tab = dynamic_cast<FluxelCapsuleContentsViewControllerInterface*>(assetsTab_.get())) tab->reloadContents();
}

void FluxelScriptableBufNode::postNotifOfContentsChange() {
  // Raised at once, while the notification waits until the queue is idle.
  if (owner()) owner()->incrementRevisionID();
  // Coalescing turns a burst of changes into one notification. The block captures nothing, so it
  // may run after the node is gone.
  auto enqueue = [] {
    foundation::NotificationQueue::defaultQueue().enqueueWhenIdle(
        foundation::Notification{FluxelParameterValueChangedNotification, nullptr, {}},
        foundation::NotificationQueue::CoalesceOnName | foundation::NotificationQueue::CoalesceOnSender);
  };
  if (foundation::isMainThread())
    enqueue();
  else
    foundation::MainThreadDispatcher::shared().dispatchAsync(enqueue);
}

bool FluxelScriptableBufNode::shouldReplaceAssetWithNewAsset(const Value& oldAsset, const Value* newAsset) {
  if (!newAsset) return false;
  {
    std::lock_guard lock(dataLock_);
    // Finds the asset by equality, not by index, so of several equal assets the first is replaced.
    auto it = std::find(embeddedAssets_.begin(), embeddedAssets_.end(), oldAsset);
    if (it == embeddedAssets_.end()) {
      foundation::logMessage("** %s (%s): unable to find asset '%s'", "shouldReplaceAssetWithNewAsset",
                             name().c_str(), describe(oldAsset).c_str());
      return false;
    }
    *it = *newAsset;
  }
  // Announced after the lock is released, since observers may read the assets.
  postNotifOfContentsChange();
  return true;
}

std::optional<std::string> FluxelScriptableBufNode::nameForItemAtIndexInViewController(int64_t index,
                                                                                     foundation::Object*) const {
  std::lock_guard lock(dataLock_);
  auto it = embeddedAssetNames_.find(index);
  return it == embeddedAssetNames_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void FluxelScriptableBufNode::viewControllerDidAddObjectAtIndex(foundation::Object*, Value object, int64_t index) {
  {
    std::lock_guard lock(dataLock_);
    // An index outside the list appends the object; an index equal to the size does the same.
    if (index >= 0 && size_t(index) < embeddedAssets_.size())
      embeddedAssets_.insert(embeddedAssets_.begin() + index, std::move(object));
    else
      embeddedAssets_.push_back(std::move(object));
    std::map<int64_t, std::string> moved;
    // Names at or behind the insertion point move up with their assets: inserting at 1 turns {0:
    // a, 2: c} into {0: a, 3: c}.
    for (auto& [i, n] : embeddedAssetNames_) moved[i >= index ? i + 1 : i] = n;
    embeddedAssetNames_ = std::move(moved);
  }
  postNotifOfContentsChange();
}

void FluxelScriptableBufNode::viewControllerDidDeleteObjectAtIndex(foundation::Object*, int64_t index) {
  {
    std::lock_guard lock(dataLock_);
    if (index < 0 || size_t(index) >= embeddedAssets_.size()) return;
    embeddedAssets_.erase(embeddedAssets_.begin() + index);
    // The deleted asset's name goes with it and later names move down: deleting 1 turns {0: a, 1:
    // b, 2: c} into {0: a, 1: c}.
    std::map<int64_t, std::string> moved;
    for (auto& [i, n] : embeddedAssetNames_)
      if (i != index) moved[i > index ? i - 1 : i] = n;
    embeddedAssetNames_ = std::move(moved);
  }
  postNotifOfContentsChange();
}

Value FluxelScriptableBufNode::viewControllerShouldModifyObjectAtIndexNewContent(foundation::Object*, int64_t index,
                                                                                const Value* content) {
  // The returned value is what the list now holds, with an empty text in place of missing content.
  // For an index out of bounds, the content comes back without being stored.
  Value stored = content ? *content : Value(std::string());
  if (!content) foundation::logMessage("** %s (%s): null content", "shouldModifyObjectAtIndex", name().c_str());
  std::lock_guard lock(dataLock_);
  if (index < 0 || size_t(index) >= embeddedAssets_.size()) {
    foundation::logMessage("** given index is out of bounds (%ld)", long(index));
    return stored;
  }
  embeddedAssets_[size_t(index)] = stored;
  return stored;
}

// Second half of a modification: the store step sends no notification, this one does. `unpersist`
// runs first, so the script object can take up the edited asset before observers react.
void FluxelScriptableBufNode::viewControllerDidModifyObjectAtIndex(foundation::Object*, int64_t) {
  if (jsProxy_ && treeIsBeingEdited()) callJSThisFunctionNamed("unpersist");
  postNotifOfContentsChange();
}

std::optional<std::string> FluxelScriptableBufNode::viewControllerProposedNameForObjectAtIndex(
    foundation::Object*, const std::optional<std::string>& proposed, int64_t index) {
  std::lock_guard lock(dataLock_);
  // No proposed name means that the name is removed, which makes the item unnamed again.
  if (proposed)
    embeddedAssetNames_[index] = *proposed;
  else
    embeddedAssetNames_.erase(index);
  return proposed;
}

// ----- tabs

int64_t FluxelScriptableBufNode::numberOfTabbedInfoViews() const {
  return wantsEmbeddedAssetsTabInInfoView() ? 2 : 1;
}

// Tabs are numbered from 1 and made when first asked for. Without a suitable maker the result is
// null and nothing is kept, so a later call tries again.
Ref<foundation::Object> FluxelScriptableBufNode::infoViewControllerForTabAtIndex(int64_t index) const {
  // The method is const, but the tab needs a node that it can change as its delegate.
  auto* self = const_cast<FluxelScriptableBufNode*>(this);
  if (index == 1) {
    const bool first = !scriptTab_;
    if (first) scriptTab_ = FluxelScriptTabControllerFactory::shared().makeController(
                   FluxelScriptTabControllerFactory::kScriptViewController);
    auto* tab = dynamic_cast<FluxelScriptViewControllerInterface*>(scriptTab_.get());
    if (!tab) {
      scriptTab_ = nullptr;
      return nullptr;
    }
    if (first) tab->setDelegate(self);
    // Done at each request, so a tab that is shown again has the current texts; the selection
    // returns to the first key.
    std::vector<std::string> keys = scriptKeys();
    tab->setScripts(scripts());
    tab->setSortedScriptKeys(keys);
    tab->setSelectedScriptKey(keys.empty() ? std::nullopt : std::optional<std::string>(keys.front()));
    // The view is loaded after the texts are set, and only then does the node use it for display.
    // Observing once per tab keeps trace lines from appearing twice.
    if (first) {
      tab->loadView();
      self->scriptViewCtrl_ = tab;
      // The block holds a raw pointer to the node, which is why both the destructor and the
      // removal of the tabs must stop the observation.
      traceObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
          kFluxelScriptDistantTraceNotification, nullptr,
          [self](const foundation::Notification& n) { self->distantTraceNotification(n.userInfo); });
    }
    return scriptTab_;
  }
  if (index == 2 && wantsEmbeddedAssetsTabInInfoView()) {
    if (!assetsTab_) {
      assetsTab_ = FluxelScriptTabControllerFactory::shared().makeController(
          FluxelScriptTabControllerFactory::kAssetsViewController);
      auto* tab = dynamic_cast<FluxelCapsuleContentsViewControllerInterface*>(assetsTab_.get());
      if (!tab) {
        assetsTab_ = nullptr;
        return nullptr;
      }
      tab->setDelegate(self);
      tab->setCanEditCascorsDirectly(true);
    } else if (auto* tab = dynamic_cast<FluxelCapsuleContentsViewControllerInterface*>(assetsTab_.get())) {
      tab->reloadContents();
    }
    return assetsTab_;
  }
  return nullptr;
}

// Clearing the token makes a second call harmless; the destructor may follow a removal that has
// already stopped the observation.
void FluxelScriptableBufNode::stopObservingTraces() const {
  if (traceObserver_) foundation::NotificationCenter::defaultCenter().removeObserver(*traceObserver_);
  traceObserver_.reset();
}

void FluxelScriptableBufNode::willRemoveTabbedInfoViewsFromView() {
  FluxelNode::willRemoveTabbedInfoViewsFromView();
  stopObservingTraces();
  // scriptViewCtrl_ points into the object that scriptTab_ holds, so it is cleared before that
  // reference is released.
  scriptViewCtrl_ = nullptr;
  scriptTab_ = nullptr;
  assetsTab_ = nullptr;
}

void FluxelScriptableBufNode::distantTraceNotification(const Dictionary& info) {
  const Value* tagValue = info.find("tag");
  const Value* origin = info.find("originID");
  // The notification reaches the observers of all nodes. Tag and origin number must both match, so
  // that a node shows lines from its own copies and not from others.
  if (!tagValue || tagValue->integerValue() != tag() || !origin || uint64_t(origin->integerValue()) != originID_)
    return;
  if (const Value* trace = info.find("traceString"); trace && trace->asString())
    displayScriptResult(Value(foundation::format("[node render:] %s", trace->asString()->c_str())));
  if (const Value* error = info.find("errorString"); error && error->asString() && scriptViewCtrl_) {
    // Every render copy reports its errors: show each once.
    if (shownDistantErrors_.insert(*error->asString()).second) scriptViewCtrl_->displayErrorString(*error->asString());
  }
}

std::optional<std::string> FluxelScriptableBufNode::displayNameForScriptWithKey(const std::string& key) {
  if (key == kFluxelScriptKey_NodeConstructor) return std::string("constructor");
  if (key == kFluxelScriptKey_NodeParamsJSONDef) return std::string("node interface definition (JSON)");
  return std::nullopt;
}

void FluxelScriptableBufNode::scriptWasSavedInViewController(foundation::Object* viewController) {
  auto* tab = dynamic_cast<FluxelScriptViewControllerInterface*>(viewController);
  std::optional<std::string> key = tab ? tab->selectedScriptKey() : std::nullopt;
  if (key) {
    // Takes the text from the tab, because the node still holds the version from before the edit.
    Dictionary texts = tab->scripts();
    if (const Value* text = texts.find(*key); text && text->asString()) {
      // Forgets which messages were shown, so the new text can report the same error again.
      shownDistantErrors_.clear();
      setScriptForKey(*text->asString(), *key);
    }
  }
  // Runs even when no script was selected, so saving leads to a fresh render in either case.
  valueChangedForParameter(nullptr);
  foundation::NotificationCenter::defaultCenter().post(
      FluxelParameterValueChangedNotification, nullptr,
      Dictionary{{"scriptWasModified", Value(true)}, {"nodeName", Value(name())}, {"scriptKey", Value(key.value_or(""))}});
}

void FluxelScriptableBufNode::setOwner(FluxelTree* tree) {
  FluxelNode::setOwner(tree);
  // Entering an edited tree clears the mark that copy() and initWithCoder set.
  if (tree && tree->isInEditing() && isLackingParamUI_) {
    isLackingParamUI_ = false;
  }
}

// ----- copies

Ref<FluxelNode> FluxelScriptableBufNode::copy() const {
  Ref<FluxelNode> c = FluxelNode::copy();
  // Relies on FluxelNode::copy() making an instance of the same class as the source.
  auto* node = static_cast<FluxelScriptableBufNode*>(c.get());
  Dictionary scriptsCopy, snapshot;
  std::vector<std::string> order;
  {
    std::lock_guard lock(dataLock_);
    scriptsCopy = scripts_;
    order = sortedScriptKeys_;
    snapshot = thisSnapshot_;
    // Assets and names are in place before the scripts are set, since the constructor may read
    // them.
    node->embeddedAssets_ = embeddedAssets_;
    node->embeddedAssetNames_ = embeddedAssetNames_;
    node->originPlugin_ = originPlugin_;
  }
  // Shared before the constructor runs below; otherwise a script that was stopped by a limit would
  // run once more in each copy.
  node->shared_ = shared_;
  node->originID_ = originID_;
  // Builds the copy's own `this` by running the constructor, after the source's lock is released.
  // An empty order falls back to the default keys.
  node->setScripts(&scriptsCopy, order.empty() ? nullptr : &order);
  // Comes after the construction, so that values the source's scripts changed later replace the
  // constructor's initial ones.
  node->applyJSThisSnapshot(snapshot);
  node->isLackingParamUI_ = true;
  return c;
}

// ----- archiving

const char* const FluxelScriptableBufNode::kArchiveKeyOriginalPluginPackageID =
    "FluxelNode_jsScriptable::originalPluginPackageID";
// The key texts are part of the document format; documents already saved are read back by them.
const char* const FluxelScriptableBufNode::kArchiveKeyEmbeddedAssetNames = "FluxelNode_jsScriptable::embeddedAssetNamesDict";
const char* const FluxelScriptableBufNode::kArchiveKeyScripts = "FluxelNode_jsScriptable::scripts";
const char* const FluxelScriptableBufNode::kArchiveKeyEmbeddedAssets = "FluxelNode_jsScriptable::embeddedAssets";

// A plug-in at hand gives its own identifier. Otherwise the identifier read from the document is
// used, so saving again on a machine without that plug-in does not lose it.
std::string FluxelScriptableBufNode::originalPluginPackageID() const {
  std::lock_guard lock(dataLock_);
  if (auto* plugin = dynamic_cast<orvkit::OVPlugin*>(originPlugin_.get())) return plugin->packageIdentifier();
  return archivedPluginPackageID_;
}

void FluxelScriptableBufNode::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  // `persist` first, so what it saves into parameters reaches the document
  // with the base encoding that writes them.
  if (jsProxy_ && treeIsBeingEdited())
    const_cast<FluxelScriptableBufNode*>(this)->callJSThisFunctionNamed("persist");
  FluxelNode::encodeWithCoder(coder);
  // Fetched before the locked block, because it takes dataLock_ itself.
  const std::string packageID = originalPluginPackageID();
  Dictionary names;
  Array assets;
  Dictionary scriptsCopy;
  {
    std::lock_guard lock(dataLock_);
    // Indexes are written as decimal text, 3 as "3"; initWithCoder parses them back.
    for (const auto& [index, n] : embeddedAssetNames_) names.set(std::to_string(index), Value(n));
    assets = embeddedAssets_;
    scriptsCopy = scripts_;
  }
  // Left out when there is no plug-in, so the key's presence says that one is known.
  if (!packageID.empty()) coder.encodeObject(Value(packageID), kArchiveKeyOriginalPluginPackageID);
  coder.encodeObject(Value(std::move(names)), kArchiveKeyEmbeddedAssetNames,
                     foundation::ArchiveClass::NumberKeyedDictionary);
  coder.encodeObject(Value(std::move(scriptsCopy)), kArchiveKeyScripts, foundation::ArchiveClass::MutableDictionary);
  coder.encodeObject(Value(std::move(assets)), kArchiveKeyEmbeddedAssets, foundation::ArchiveClass::MutableArray);
}

void FluxelScriptableBufNode::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelNode::initWithCoder(coder);
  archivedPluginPackageID_ = coder.decodeStringForKey(kArchiveKeyOriginalPluginPackageID);
  if (!archivedPluginPackageID_.empty()) {
    Ref<orvkit::OVPlugin> plugin = orvkit::OVPlugin::pluginWithPackageIdentifier(archivedPluginPackageID_);
    auto* scripted = dynamic_cast<orvkit::OVScriptedPlugin*>(plugin.get());
    // The plug-in is adopted only when it is scripted and made for this very class; otherwise just
    // its identifier is remembered.
    if (scripted && scripted->nodeClass() == className()) originPlugin_ = plugin;
  }
  std::map<int64_t, std::string> names;
  if (Value v = coder.decodeNumberKeyedDictionaryForKey(kArchiveKeyEmbeddedAssetNames); v.isDictionary())
    for (const auto& [key, n] : v.dictionary().entries()) {
      char* end = nullptr;
      long long index = std::strtoll(key.c_str(), &end, 10);
      // The whole key has to be a number that is not negative: "12" is taken, while "12x" and "-1"
      // are skipped, as are names that are not text.
      if (end && *end == 0 && index >= 0 && n.asString()) names[index] = *n.asString();
    }
  Value assets = coder.decodeObjectForKey(kArchiveKeyEmbeddedAssets);
  Value scriptsValue = coder.decodeObjectForKey(kArchiveKeyScripts);
  {
    // Stored before setScripts, because the constructor may read the assets.
    std::lock_guard lock(dataLock_);
    embeddedAssetNames_ = std::move(names);
    embeddedAssets_ = assets.isArray() ? assets.array() : Array{};
  }
  Dictionary stored = scriptsValue.isDictionary() ? scriptsValue.dictionary() : Dictionary{};
  // Runs the constructor. Outside an edited tree, the parameters that the base class decoded are
  // left alone.
  setScripts(&stored, nullptr);

  // The archive holds no defaults: take them from a parameter list built from
  // the stored definition where position and type match; values stay.
  const std::string definition = scriptForKey(kFluxelScriptKey_NodeParamsJSONDef);
  std::vector<Ref<FluxelParameter>> fresh;
  // This list is built just to read the defaults from; it is not installed in the node.
  if (!definition.empty()) fresh = makeParametersFromJSONInterfaceDef(definition);
  const auto& params = parameters();
  for (size_t i = 0; i < params.size() && i < fresh.size(); ++i) {
    // A differing type means that the stored definition no longer describes this parameter, so its
    // default is not taken over.
    if (params[i]->paramType() != fresh[i]->paramType()) continue;
    params[i]->setDefaultValue(fresh[i]->defaultValue());
    params[i]->setDefaultText(fresh[i]->defaultText());
  }
  // Called explicitly, because after construction the hook runs only in an edited tree, and a node
  // being decoded need not be in one.
  callJSThisFunctionNamed("unpersist");
  // Taken again, since `unpersist` may have changed `this` after the snapshot made at
  // construction.
  storeJSThisSnapshot();
  isLackingParamUI_ = true;
}

// ----- presets, packages and the JavaScript text

namespace {
constexpr const char* kPresetPrefix = "org.cascor.scriptpreset";
constexpr const char* kAnonymousPrefix = "org.cascor.anonscript";

std::string newUniqueIdentifier() {
  foundation::RandomState random = foundation::RandomState::seeded();
  uint64_t a = random.nextUInt64(), b = random.nextUInt64();
  // Spreads two 64-bit numbers over groups of 8, 4, 4, 4 and 12 hexadecimal digits: the first
  // fills 8 + 4 + 4, the second 4 + 12, so all 128 bits appear.
  return foundation::format("%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32), unsigned(a >> 16) & 0xFFFF,
                            unsigned(a) & 0xFFFF, unsigned(b >> 48), (unsigned long long)(b & 0xFFFFFFFFFFFFull));
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Identifiers keep only [a-z0-9._-].
std::string identifierSafe(const std::string& s) {
  // "My Preset!" becomes "mypreset". A text with no permitted characters becomes empty, which
  // callers have to expect.
  std::string out;
  for (char c : lowered(s))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') out += c;
  return out;
}

// Turns the sparse map into a list with one entry per asset, the reverse of
// installScriptsAssetsAndNames: {0: a, 2: c} with count 3 gives a, "", c. Names without an asset
// are left out.
std::vector<std::string> namesList(const std::map<int64_t, std::string>& names, size_t count) {
  std::vector<std::string> out(count);
  for (const auto& [i, n] : names)
    if (i >= 0 && size_t(i) < count) out[size_t(i)] = n;
  return out;
}
}  // namespace

std::string FluxelScriptableBufNode::packageIDForPresetNamed(const std::string& presetName,
                                                            const std::string& category) const {
  std::string g = category.empty() ? "user" : identifierSafe(category);
  // A category such as "!!!" loses all its characters; without this fallback the identifier would
  // contain an empty part.
  if (g.empty()) g = "user";
  return std::string(kPresetPrefix) + "." + g + "." +
         identifierSafe(orvkit::OVPlugin::standardizeNameForPackageID(presetName));
}

// Writes text that importScriptsAsJSForViewController can read back. Code becomes a function
// assigned to `this.<key>`, JSON definitions become plain assigned values, and the class
// identifier at the top lets the import refuse scripts of another node type.
std::string FluxelScriptableBufNode::makeSingleJSFromScripts(const Dictionary& scripts) const {
  std::string out = "/* Node scripts generated from Cascor. */\n\n";
  const std::string& version = FluxelTree::systemBuildVersion();
  if (!version.empty()) out += foundation::format("%s__cascorVersion = \"%s\";\n\n", "this.", version.c_str());
  if (auto packageID = nodeClass().nodeClassPackageID(); packageID && !packageID->empty()) {
    out += "// The following line identifies the type of Cascor node that can use these scripts.\n";
    out += foundation::format("%s__nodeClassId = \"%s\";\n\n\n", "this.", packageID->c_str());
  }
  std::vector<std::string> keys;
  {
    std::lock_guard lock(dataLock_);
    // The node's own order is used, so the exported text follows the order shown in the Scripts
    // tab.
    keys = sortedScriptKeys_.empty() ? scripts.keys() : sortedScriptKeys_;
  }
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    const Value* v = scripts.find(key);
    const std::string text = v && v->asString() ? *v->asString() : std::string();
    // A definition is data and not code, so it is not wrapped in a function.
    if (key.find("__json_") != std::string::npos) {
      out += "this." + key + " =\n" + text + ";   // end of '" + key + "'\n\n\n";
    } else {
      std::string args;
      for (const std::string& a : argumentNamesForFunctionWithScriptKey(key)) args += (args.empty() ? "" : ", ") + a;
      out += "this." + key + " = function(" + args + ") {\n" + text + "\n};   // end of function '" + key + "'\n\n\n";
    }
  }
  return out;
}

bool FluxelScriptableBufNode::presetExistsForViewController(foundation::Object*, const std::string& presetName,
                                                           const std::string& category) const {
  FluxelScriptPluginRegistry* registry = FluxelScriptPluginRegistry::shared();
  if (!registry) {
    foundation::logMessage("** no plug-in registry");
    return false;
  }
  // Compared by identifier: two names that differ just in dropped characters or in case can count
  // as the same preset.
  const std::string id = packageIDForPresetNamed(presetName, category);
  for (const std::string& known : registry->registeredPluginPackageIDs())
    if (known == id) return true;
  return false;
}

void FluxelScriptableBufNode::savePresetForViewController(foundation::Object*, const std::string& presetName,
                                                          const std::string& category) {
  FluxelScriptPluginRegistry* registry = FluxelScriptPluginRegistry::shared();
  if (!registry) {
    foundation::logMessage("** no plug-in registry");
    return;
  }
  const std::string id = packageIDForPresetNamed(presetName, category);
  Array assets = embeddedAssets();
  // The name list is cut or filled to the number of assets, so the two lists match index by index.
  auto plugin = orvkit::OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      id, presetName, category, className(), scripts(), assets, namesList(embeddedAssetNames(), assets.size()));
  if (!plugin) {
    foundation::logMessage("** can't create node preset for name '%s' (packageID %s)", presetName.c_str(), id.c_str());
    return;
  }
  registry->addScriptPluginSaveInUserPresetsSpec(plugin, true, nullptr);
}

void FluxelScriptableBufNode::importPresetForViewController(foundation::Object*, const std::string& path,
                                                            Ref<foundation::Error>* outError) {
  // An unreadable package hands back the reader's error, so the tab can say why.
  Ref<orvkit::OVScriptedPlugin> plugin = orvkit::OVScriptedPlugin::initWithURL(path, outError);
  if (!plugin) return;
  // Checked before anything is changed, so a refused package leaves the node as it was.
  if (plugin->nodeClass() != className()) {
    foundation::setError(outError, foundation::Error::cascor(kPackageClassMismatchErrorCode,
                                                             "Script package can't be imported because it specifies "
                                                             "a different class"));
    return;
  }
  // Lets the imported definition rebuild the parameters even when the tree is not being edited; it
  // must be reset before later calls to setScripts.
  isInParamCreation_ = true;
  setScripts(&plugin->scripts(), nullptr);
  std::map<int64_t, std::string> names;
  for (size_t i = 0; i < plugin->assetNames().size(); ++i)
    if (!plugin->assetNames()[i].empty()) names[int64_t(i)] = plugin->assetNames()[i];
  {
    std::lock_guard lock(dataLock_);
    embeddedAssets_ = plugin->assets();
    embeddedAssetNames_ = std::move(names);
  }
  isInParamCreation_ = false;
  if (owner()) {
    Dictionary info{{FluxelNodeConnectorTypesWereModified, Value(true)}};
    owner()->postUIChangeNotificationForNodeUserInfo(this, &info);
  }
  triggerRedraw();
}

void FluxelScriptableBufNode::exportPresetForViewController(foundation::Object*, const std::string& path,
                                                            Ref<foundation::Error>* outError) {
  // An export without a name gets a fresh identifier, so two exported packages do not claim the
  // same one.
  const std::string unique = newUniqueIdentifier();
  const std::string presetName = "(anon." + unique + ")";
  const std::string id = std::string(kAnonymousPrefix) + "." + lowered(unique);
  Array assets = embeddedAssets();
  auto plugin = orvkit::OVScriptedPlugin::initWithPackageIdentifierNameCategoryNodeClassScriptsAssetsAssetNames(
      id, presetName, "", className(), scripts(), assets, namesList(embeddedAssetNames(), assets.size()));
  if (!plugin) {
    foundation::logMessage("** can't create exportable node preset for name '%s' (packageID %s)", presetName.c_str(),
                           id.c_str());
    foundation::setError(outError, foundation::Error::cascor(kPackageClassMismatchErrorCode + 1,
                                                             "The script package could not be made"));
    return;
  }
  Ref<foundation::Error> error;
  if (!plugin->writeToURL(path, &error)) {
    foundation::logMessage("** couldn't export scripted plugin to disk, packageID '%s'\n  path: %s\n  error: %s",
                           id.c_str(), path.c_str(), error ? error->description().c_str() : "(null)");
    // Passes the writer's error on, so the caller learns the reason and not just that the export
    // failed.
    foundation::setError(outError, error);
  }
}

void FluxelScriptableBufNode::exportScriptsAsJSForViewController(foundation::Object*, const std::string& path,
                                                                 Ref<foundation::Error>* outError) {
  // Atomic: a failed write leaves the user's existing file whole.
  foundation::FileIO::writeFile(path, makeSingleJSFromScripts(scripts()), foundation::FileIO::WriteMode::Atomic,
                                outError);
}

void FluxelScriptableBufNode::importScriptsAsJSForViewController(foundation::Object*, const std::string& path,
                                                                 Ref<foundation::Error>* outError) {
  std::optional<std::string> text = foundation::FileIO::readFile(path, outError);
  if (!text) return;
  Ref<foundation::Error> parseError;
  auto items = orvkit::OVJSTopLevelObjectParser::parseObjectBodiesFromStringError(*text, &parseError);
  // A reported error refuses the text even when the parser returned some items, so a partly parsed
  // file is not applied.
  if (!items || parseError) {
    foundation::setError(outError, parseError ? parseError
                                              : foundation::Error::cascor(kNodeClassIDMismatchErrorCode + 1,
                                                                          "The script text could not be parsed"));
    return;
  }
  // Walk and validate the whole text first; apply only when it all passed.
  const std::optional<std::string> classID = nodeClass().nodeClassPackageID();
  Dictionary parsed;
  int64_t requiredAssets = 0;
  for (const Dictionary& item : *items) {
    const Value* idValue = item.find(orvkit::kOVJSObjectIdentifierKey);
    const Value* bodyValue = item.find(orvkit::kOVJSObjectBodyKey);
    const Value* typeValue = item.find(orvkit::kOVJSObjectTypeKey);
    std::string identifier = idValue && idValue->asString() ? *idValue->asString() : std::string();
    if (identifier.rfind("this.", 0) == 0) identifier = identifier.substr(5);
    const std::string body = bodyValue && bodyValue->asString() ? *bodyValue->asString() : std::string();
    const std::string type = typeValue && typeValue->asString() ? *typeValue->asString() : std::string();
    // The name is compared without regard to case, and only when this node's class has an
    // identifier. A file without such a line is accepted.
    if (classID && !classID->empty() && lowered(identifier) == "__nodeclassid") {
      if (body != *classID) {
        foundation::logMessage("*** %s: package id for script does not match (%s, exp. %s)", name().c_str(),
                               body.c_str(), classID->c_str());
        foundation::setError(outError,
                             foundation::Error::cascor(kNodeClassIDMismatchErrorCode,
                                                       foundation::format("Scripts can't be imported because the node "
                                                                          "class ID specified in the file does not "
                                                                          "match this node. (ID in file is '%s')",
                                                                          body.c_str())));
        return;
      }
    } else if (identifier == "__requiredMinNumberOfAssets") {
      double n = std::atof(body.c_str());
      // Several such lines combine to the largest number, with 4096 as the upper limit: 6 and then
      // 3 gives 6. A negative number has no effect, because the minimum is already 0.
      if (std::isfinite(n)) requiredAssets = std::max<int64_t>(requiredAssets, std::min<int64_t>(std::lround(n), 4096));
    }
    // Plain strings and numbers are information about the file, such as the version line, and not
    // scripts. Passing them on would just log them as unknown keys.
    if (bodyValue && !identifier.empty() && type != "String" && type != "Number") parsed.set(identifier, Value(body));
  }
  {
    // The list only grows, so assets the user already has stay. It happens before the scripts are
    // set, because their constructor may expect the slots.
    std::lock_guard lock(dataLock_);
    while (int64_t(embeddedAssets_.size()) < requiredAssets) embeddedAssets_.push_back(Value(std::string()));
  }
  isInParamCreation_ = true;
  setScripts(&parsed, nullptr);
  isInParamCreation_ = false;
  if (owner()) {
    Dictionary info{{FluxelNodeConnectorTypesWereModified, Value(true)}};
    owner()->postUIChangeNotificationForNodeUserInfo(this, &info);
  }
  triggerRedraw();
}

// ----- on-screen controls

void FluxelScriptableBufNode::renderOSCInSurfaceController(KRSurfaceRef surface, foundation::Object* controller) {
  // Checked first, so that no event object is made for a node that draws no controls.
  if (scriptForKey(kFluxelScriptKey_RenderOSC).empty()) return;
  constructJSThisIfNecessary();
  auto event = Ref<OVJSBridge_OSCEvent>::adopt(
      new OVJSBridge_OSCEvent(jsSandbox_->jsContextRef(), this, controller, surface));
  Value result;
  RunOutcome outcome = runScriptForKey(kFluxelScriptKey_RenderOSC, Array{Value(event)}, &result);
  // Surface and controller belong to this drawing call. A script that kept the event must not
  // reach them afterwards.
  event->invalidate();
  if (outcome == RunOutcome::Ran) displayScriptResult(result);
}

bool FluxelScriptableBufNode::runEventScriptForKey(const std::string& key, FluxelPoint mouseLocation,
                                                   foundation::Object* controller, Value* result) {
  // Tells the caller that the script did not run; `result` is left untouched.
  if (scriptForKey(key).empty()) return false;
  constructJSThisIfNecessary();
  auto event = Ref<OVJSBridge_OSCEvent>::adopt(
      new OVJSBridge_OSCEvent(jsSandbox_->jsContextRef(), this, controller, key, mouseLocation));
  RunOutcome outcome = runScriptForKey(key, Array{Value(event)}, result);
  // The event lives for this call only: a script that keeps it cannot
  // reach a controller that may be gone later.
  event->invalidate();
  return outcome == RunOutcome::Ran;
}

namespace {
void mouseEvent(FluxelScriptableBufNode& node, const char* key, FluxelPoint p, foundation::Object* controller) {
  Value result;
  bool ran = node.runEventScriptForKey(key, p, controller, &result);
  // The on-screen controls are redrawn whether or not a script ran; just the node's own redraw
  // depends on the script's result.
  if (auto* c = dynamic_cast<FluxelOSCController*>(controller)) c->oscSetNeedsDisplay(true);
  if (ran) node.eventScriptDidCompleteWithResult(result);
}
}  // namespace

void FluxelScriptableBufNode::mouseDownAtImagePositionController(FluxelPoint p, foundation::Object* controller) {
  mouseEvent(*this, kFluxelScriptKey_OnMouseDown, p, controller);
}

void FluxelScriptableBufNode::mouseDraggedAtImagePositionController(FluxelPoint p, foundation::Object* controller) {
  mouseEvent(*this, kFluxelScriptKey_OnMouseDrag, p, controller);
}

void FluxelScriptableBufNode::mouseUpAtImagePositionController(FluxelPoint p, foundation::Object* controller) {
  mouseEvent(*this, kFluxelScriptKey_OnMouseUp, p, controller);
}
