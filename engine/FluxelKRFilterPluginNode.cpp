// Plug-in nodes: making, the plug-in operations, archiving, copies.
#include "engine/FluxelKRFilterPluginNode.h"

#include "engine/FluxelKRInitContext.h"
#include "engine/FluxelKRPluginLoader.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRSurface.h"

using foundation::Ref;
using orvkit::OVKironFilterPlugin;

// These two keys are written into documents, so changing their text would stop existing documents
// from finding their plug-in.
const char* const FluxelKRFilterPluginNode::kPluginClassNameKey = "krPluginClassName";
const char* const FluxelKRFilterPluginNode::kPluginPackageIDKey = "krPluginPackageID";
// The operation names are passed to the plug-in as plain text, so they must match what plug-ins
// expect exactly.
const char* const FluxelKRFilterPluginNode::kInitOperation = "init,_su_";
const char* const FluxelKRFilterPluginNode::kPreRenderOperation = "prerender,_su_";
const char* const FluxelKRFilterPluginNode::kRenderOperation = "render,_su_";
const char* const FluxelKRFilterPluginNode::kFinishOperation = "finish,__";

const FluxelNodeClass& FluxelKRFilterPluginNode::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelKRFilterPluginNode>(
      "FluxelKRFilterPluginNode", &FluxelKRImplBufNode::classDescriptor(),
      {.displayName = "Plugin", .description = "Kiron plugin node"},
      // Made only with a plug-in (initWithNameTreePlugin), never by name alone.
      nullptr);
  return k;
}

FluxelKRFilterPluginNode::FluxelKRFilterPluginNode(FluxelNodeInit init) : FluxelKRImplBufNode(std::move(init)) {}

FluxelKRFilterPluginNode::~FluxelKRFilterPluginNode() {
  // Only the node that initialised the plug-in finishes it: copies and nodes
  // read from documents never ran "init,_su_".
  if (plugin_ && didRunInit_) runOperation(kFinishOperation, nullptr, nullptr);
  // Only the pointer is cleared, since the node does not own the plug-in.
  plugin_ = nullptr;
}

Ref<FluxelKRFilterPluginNode> FluxelKRFilterPluginNode::initWithNameTreePlugin(const std::string& name, FluxelTree*,
                                                                              OVKironFilterPlugin* plugin) {
  if (!plugin) {
    foundation::logMessage("** can't init KRPluginNode with nil plugin");
    return nullptr;
  }
  auto node = makeWithDesignatedInit<FluxelKRFilterPluginNode>(name, kFluxelNodeType_Operator);
  // Must be set before pluginInit, because runOperation uses plugin_ without testing it.
  node->plugin_ = plugin;
  node->pluginInit();
  return node;
}

// The archived text stands in when a document's plug-in was not found, so the node can still be
// named and written back.
std::string FluxelKRFilterPluginNode::pluginName() const { return plugin_ ? plugin_->pluginName() : archivedName_; }

std::string FluxelKRFilterPluginNode::pluginPackageIdentifier() const {
  return plugin_ ? plugin_->packageIdentifier() : archivedPackageID_;
}

// Callers must make sure plugin_ is set. The suite is handed over as an untyped pointer, so it has
// to be the kind that belongs to the operation.
void FluxelKRFilterPluginNode::runOperation(const char* operation, void* suite, const char* step) const {
  // Zeroed first, so a plug-in that writes nothing into the record reads as code 0, meaning no
  // error.
  KRError error{};
  plugin_->performPluginSelectorInCtxOutCtxErrorPtr(operation, suite, nullptr, &error);
  if (step && error.code != 0)
    foundation::logMessage("*** %s failed for '%s' (%i, %s)", step, name().c_str(), int(error.code),
                           error.description ? error.description : "(null)");
  // The texts the plug-in put into the record are ours now.
  KRErrorClear(&error);
}

void FluxelKRFilterPluginNode::pluginInit() {
  // The context is local, so its suite must not be used after this function returns.
  FluxelKRInitContext context(this);
  runOperation(kInitOperation, context.suite(), nullptr);
  // Set whatever the operation reported, as the null step above means its error code is not looked
  // at; the finish operation will therefore run even after a failed init.
  didRunInit_ = true;
}

// Called back from the base class's buffered render, before that render tests whether the node is
// a no-op.
void FluxelKRFilterPluginNode::krPreRenderWithSuite(KRFilterPreRenderSuite* suite) {
  if (plugin_) runOperation(kPreRenderOperation, suite, "krPreRender");
}

void FluxelKRFilterPluginNode::krRenderWithSuite(KRFilterRenderSuite* suite) {
  if (plugin_) runOperation(kRenderOperation, suite, "krRender");
}

void FluxelKRFilterPluginNode::doBufferedKRRendering(FluxelKRSurfaceRequester* requester) {
  if (plugin_) {
    // The base class drives the sequence and comes back through the two suite overrides above.
    FluxelKRImplBufNode::doBufferedKRRendering(requester);
    return;
  }
  // Without its plug-in the node has nothing to draw; a pool surface would
  // otherwise show whatever it held before.
  if (KRSurfaceRef surface = requester ? requester->outputKRSurface() : nullptr) {
    // Clears to transparent black, then flushes as the normal render path does. Without a
    // requester or a surface nothing happens.
    KRSurfaceClear(surface, KRZeroRGBA);
    KRSurfaceFlush(surface);
  }
}

void FluxelKRFilterPluginNode::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelKRImplBufNode::encodeWithCoder(coder);
  const std::string name = pluginName(), identifier = pluginPackageIdentifier();
  // Empty texts are left out of the document. Both go through the accessors, so a live plug-in's
  // own values take precedence over the archived ones.
  if (!name.empty()) coder.encodeObject(foundation::Value(name), kPluginClassNameKey);
  if (!identifier.empty()) coder.encodeObject(foundation::Value(identifier), kPluginPackageIDKey);
}

// The identifier is tried first, and the name is used only when that finds nothing. The result may
// be null, which callers must handle.
Ref<OVKironFilterPlugin> FluxelKRFilterPluginNode::lookUpPlugin(const std::string& packageIdentifier,
                                                               const std::string& name) {
  if (Ref<OVKironFilterPlugin> plugin = FluxelKRPluginLoader::pluginWithPackageIdentifier(packageIdentifier))
    return plugin;
  return FluxelKRPluginLoader::pluginNamed(name);
}

void FluxelKRFilterPluginNode::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelKRImplBufNode::initWithCoder(coder);
  archivedName_ = coder.decodeStringForKey(kPluginClassNameKey);
  archivedPackageID_ = coder.decodeStringForKey(kPluginPackageIDKey);
  // The temporary reference ends with this statement; the raw pointer stays valid because
  // installed plug-ins live for the whole process. The init operation is not run here, so
  // didRunInit_ stays false.
  plugin_ = lookUpPlugin(archivedPackageID_, archivedName_).get();
  if (!plugin_)
    foundation::logMessage("** krplugin -initWithCoder: can't find plugin '%s'",
                           (archivedName_.empty() ? archivedPackageID_ : archivedName_).c_str());
}

Ref<FluxelNode> FluxelKRFilterPluginNode::copy() const {
  Ref<FluxelNode> c = FluxelKRImplBufNode::copy();
  // The unchecked cast relies on the base copy making an object of this same class.
  auto* node = static_cast<FluxelKRFilterPluginNode*>(c.get());
  // didRunInit_ is deliberately not carried over: if it were, the shared plug-in would get one
  // finish call per copy for a single init.
  node->plugin_ = plugin_;
  node->archivedName_ = archivedName_;
  node->archivedPackageID_ = archivedPackageID_;
  return c;
}
