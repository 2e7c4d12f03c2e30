// FluxelKRFilterPluginNode ("Plugin", "Kiron plugin node"): a node that runs
// one external filter plug-in (OVKironFilterPlugin).
//
// Made by the plug-in registry with initWithNameTreePlugin, which runs the
// plug-in's "init,_su_" once to declare the node's ports and parameters; each
// buffered render runs "prerender,_su_" and, unless the plug-in made the node
// a no-op, "render,_su_". The node holds its plug-in without owning it (the
// installed plug-ins live for the process). A node that ran "init,_su_" runs
// "finish,__" when it is destroyed; its copies (which take the same plug-in
// and do not initialise it again) and nodes read from documents do not.
//
// Documents record the plug-in's name ("krPluginClassName") and package
// identifier ("krPluginPackageID"). Reading looks the plug-in up by package
// identifier and then by name, so a document reads the same whatever else
// was written in the process; a plug-in that is not installed leaves the node
// in the tree without one (logged), keeping both texts so that writing the
// document again loses nothing. Such a node renders transparent black.
//
// Errors that the plug-in reports in an operation's record are logged and
// their texts freed here.
#pragma once

#include <string>

#include "engine/FluxelKRImplBufNode.h"
#include "platform/orvkit/OVKironFilterPlugin.h"

class FluxelKRFilterPluginNode : public FluxelKRImplBufNode {
 public:
  static const char* const kPluginClassNameKey;  // "krPluginClassName"
  static const char* const kPluginPackageIDKey;  // "krPluginPackageID"
  static const char* const kInitOperation;       // "init,_su_"
  static const char* const kPreRenderOperation;  // "prerender,_su_"
  static const char* const kRenderOperation;     // "render,_su_"
  static const char* const kFinishOperation;     // "finish,__"

  explicit FluxelKRFilterPluginNode(FluxelNodeInit init);
  ~FluxelKRFilterPluginNode() override;

  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // `initWithName:tree:plugin:`; none (logged) without a plug-in.
  static foundation::Ref<FluxelKRFilterPluginNode> initWithNameTreePlugin(const std::string& name, FluxelTree* tree,
                                                                         orvkit::OVKironFilterPlugin* plugin);

  orvkit::OVKironFilterPlugin* kironFilterPlugin() const { return plugin_; }
  // The plug-in's name and identifier, or the ones a document named.
  std::string pluginName() const;
  std::string pluginPackageIdentifier() const;
  // Whether this node ran "init,_su_" (and so will run "finish,__").
  bool didRunPluginInit() const { return didRunInit_; }

  void krPreRenderWithSuite(KRFilterPreRenderSuite* suite) override;
  void krRenderWithSuite(KRFilterRenderSuite* suite) override;
  void doBufferedKRRendering(FluxelKRSurfaceRequester* requester) override;

  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  foundation::Ref<FluxelNode> copy() const override;

  // The installed plug-in with `packageIdentifier`, else the one named `name`.
  static foundation::Ref<orvkit::OVKironFilterPlugin> lookUpPlugin(const std::string& packageIdentifier,
                                                                  const std::string& name);

 private:
  // `_pluginInit`.
  void pluginInit();
  // Runs `operation` with `suite`; a non-zero error code is logged as the
  // failure of `step` (none: not looked at). The record's texts are freed.
  void runOperation(const char* operation, void* suite, const char* step) const;

  orvkit::OVKironFilterPlugin* plugin_ = nullptr;  // installed plug-ins are never destroyed
  std::string archivedName_;
  std::string archivedPackageID_;
  bool didRunInit_ = false;
};
