// FluxelKRImplBufNode: a buffered node rendered by code outside the library
// through the callback tables of FluxelKRPluginSuites.h.
//
// The node starts without ports; the init suite appends them (and its
// parameters) in the plug-in's order. It owns two maps of the imaging layer,
// the transient and the persistent map, made with the node (also when it is
// read from a document) and destroyed with it; they are neither archived nor
// copied. Each buffered render (doBufferedKRRendering, called by the render
// engine with the render session) builds a render plug-in context, runs the
// pre-render hook, and unless the node is then a no-op hands the output
// surface and inputs 0 to 3 to the render hook and flushes the surface. The
// hooks do nothing here; FluxelKRFilterPluginNode runs a plug-in in them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/FluxelKRPluginSuites.h"
#include "engine/FluxelNode.h"

class FluxelKRRenderPluginContext;

class FluxelKRImplBufNode : public FluxelNode {
 public:
  explicit FluxelKRImplBufNode(FluxelNodeInit init);
  ~FluxelKRImplBufNode() override;

  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  KRMapRef transientMap() const { return transientMap_; }
  KRMapRef persistentMap() const { return persistentMap_; }

  // Hooks of one buffered render, each given its suite; do nothing here.
  virtual void krPreRenderWithSuite(KRFilterPreRenderSuite* suite);
  virtual void krRenderWithSuite(KRFilterRenderSuite* suite);
  void doBufferedKRRendering(FluxelKRSurfaceRequester* requester) override;

  // Look-ups by UTF-8 name: the first match; -1 and none without one.
  template <class T>
  static int64_t indexOfObjectNamedCInArray(const char* name, const std::vector<foundation::Ref<T>>& objects) {
    if (!name) return -1;
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i]->name() == name) return int64_t(i);
    return -1;
  }
  FluxelInput* inputNamedC(const char* name) const;
  FluxelParameter* parameterNamedC(const char* name) const;

  // Port declaration for the init suite: appends the port, owned by this node.
  void appendDeclaredInput(foundation::Ref<FluxelInput> input);
  void appendDeclaredOutput(foundation::Ref<FluxelOutput> output);

 protected:
  // The steps of one buffered render.
  std::unique_ptr<FluxelKRRenderPluginContext> beginKRContext();
  void endKRContext(std::unique_ptr<FluxelKRRenderPluginContext> context);
  void krDoPreRender(FluxelKRRenderPluginContext& context);
  void krDoRender(FluxelKRRenderPluginContext& context);

 private:
  void takeInputsFromSession(FluxelKRRenderPluginContext& context, FluxelKRSurfaceRequester& session) const;

  KRMapRef transientMap_;
  KRMapRef persistentMap_;
};
