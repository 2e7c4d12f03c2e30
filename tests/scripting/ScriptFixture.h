// A sandbox with the script objects, and a fake scripted node (or supernode)
// as the owner of its `interface`.
#pragma once

#include <gtest/gtest.h>

#include "engine/FluxelParameter.h"
#include "engine/FluxelTree.h"
#include "platform/kiron/KRSurface.h"
#include "platform/orvkit/OVJSBridge_ByteBuffer.h"
#include "platform/orvkit/OVJSBridge_Color.h"
#include "platform/orvkit/OVJSBridge_KRSurface.h"
#include "platform/orvscript/OVJSContainer.h"
#include "scripting/FluxelScriptRenderBudget.h"
#include "scripting/OVJSBridge_CapsuleNode.h"

// Script objects are tested against a fake owner that keeps parameters, assets and surfaces in
// plain vectors and records what the proxy asks of it. ScriptFixture puts a proxy for this node
// into a container as the global `interface`, so a script call travels from the proxy to the fake,
// and tests check both the script's result and the recorded calls. The fake works with zero-based
// indexes, while scripts count from 1. Surfaces are handed out only while inRun is set.
class FakeScriptNode : public foundation::Object, public FluxelSupernodeProxyOwner {
 public:
  // The order matters because tests address these by position: script index 1 is Amount, 2 Radius,
  // 3 Tint and 4 Label.
  FakeScriptNode() {
    parameters.push_back(FluxelParameter::makeFloat("Amount", nullptr, 0, 1, 0.5, true));
    parameters.push_back(FluxelParameter::makeFloat("Radius", nullptr, 0, 10, 2, true));
    parameters.push_back(FluxelParameter::makeRGBA("Tint", nullptr, FluxelRGBA{1, 0, 0, 1}, true));
    parameters.push_back(FluxelParameter::makeText("Label", nullptr, "start"));
    assets = {foundation::Value("first"), foundation::Value(foundation::Data{7, 8})};
    // Entry i names assets[i], so both lists must stay equally long and in the same order.
    assetNames = {"notes", "bytes"};
  }

  std::string scriptNodeName() const override { return "Fake"; }
  // The returned pointers are borrowed; the parameters vector keeps the objects alive.
  std::vector<FluxelParameter*> scriptParameters() const override {
    std::vector<FluxelParameter*> out;
    for (const auto& p : parameters) out.push_back(p.get());
    return out;
  }
  // The index is not checked here, so callers must pass one within the vector. A colour becomes an
  // array of four numbers, and other types give their text.
  foundation::Value jsonableValueForParamAtIndex(int64_t index) const override {
    FluxelRGBA c = parameters[size_t(index)]->rgbaValue();
    if (parameters[size_t(index)]->paramType() == kFluxelParameterType_RGBA)
      return foundation::Array{double(c.r), double(c.g), double(c.b), double(c.a)};
    return foundation::Value(parameters[size_t(index)]->stringValue());
  }
  foundation::Array embeddedAssets() const override { return assets; }
  int64_t indexOfEmbeddedAssetWithName(const std::string& name) const override {
    for (size_t i = 0; i < assetNames.size(); ++i)
      if (assetNames[i] == name) return int64_t(i);
    // Means that no asset has this name; a script then gets undefined from getAssetById.
    return -1;
  }
  // Stores the value as it arrives, at a zero-based index that the caller must have checked.
  void scriptShouldSetAssetForIndex(foundation::Value asset, int64_t index) override { assets[size_t(index)] = asset; }
  foundation::Ref<orvscript::OVJSBridgeObject> bridgeForCustomParameter(FluxelParameter*, duk_context*) override {
    return nullptr;
  }
  foundation::Ref<orvscript::OVJSBridgeObject> bridgeForViewControllerInJSContext(foundation::Object*,
                                                                                  duk_context*) override {
    return nullptr;
  }
  bool setTextOfCustomParameter(FluxelParameter*, const std::string&) override { return false; }
  // Records the zero-based index, so refreshParam(2) in a script adds 1.
  void refreshParameterAtIndex(int64_t index) override { refreshed.push_back(index); }
  void valueChangedForParameter(FluxelParameter* parameter) override { changed.push_back(parameter); }

  foundation::Ref<orvscript::OVJSBridgeObject> getBridgeCascorRendererForTree(FluxelTree*, duk_context*) override {
    return nullptr;
  }
  foundation::Ref<orvscript::OVJSBridgeObject> getBridgeSurfaceFromPoolWithSize(KRSize size,
                                                                               duk_context* context) override {
    // Outside a run there is no surface, and the script sees undefined.
    if (!inRun) return nullptr;
    // Recorded before the default size is filled in, so tests see exactly what the proxy asked
    // for.
    requested.push_back(size);
    // One side below 1 replaces both: a request for 0 x 10 gives the default 32 x 24.
    if (size.width < 1 || size.height < 1) size = defaultSize;
    KRSurfaceRef surface = KRSurfaceCreate(int32_t(size.width), int32_t(size.height), 1, nullptr);
    if (!surface) return nullptr;
    auto bridge = foundation::Ref<orvkit::OVJSBridge_KRSurface>::adopt(new orvkit::OVJSBridge_KRSurface(surface, context, this));
    // Gives up the reference from KRSurfaceCreate once the bridge exists; from here on the bridge
    // has to keep the surface alive.
    KRSurfaceRelease(surface);
    // Kept so that the fixture can invalidate every lent bridge at the end.
    lent.push_back(bridge);
    return bridge;
  }
  // The budget exists only during a run. It is a member, so surfaces taken by several scripts in
  // one test add up.
  FluxelScriptRenderBudget* currentRenderBudget() override { return inRun ? &budget : nullptr; }

  std::vector<FluxelParameter::Ref> parameters;
  foundation::Array assets;
  std::vector<std::string> assetNames;
  std::vector<int64_t> refreshed;
  std::vector<FluxelParameter*> changed;
  bool inRun = false;
  KRSize defaultSize{32, 24};
  std::vector<KRSize> requested;
  std::vector<foundation::Ref<orvscript::OVJSBridgeObject>> lent;
  FluxelScriptRenderBudget budget;
};

// Ties the fake node, a container and the proxy together for tests that run scripts against
// `interface`.
class ScriptFixture : public ::testing::Test {
 protected:
  ScriptFixture() : container("script objects") {
    orvscript::OVJSInterpreter& interpreter = container.interpreter();
    proxy = foundation::Ref<OVJSBridge_CapsuleNode>::adopt(new OVJSBridge_CapsuleNode(container.jsContextRef(), &node));
    // Read-only, so a test script cannot delete or replace the proxy that later scripts rely on.
    interpreter.setGlobalVariableForKeyOptions(foundation::Value(proxy), "interface",
                                               orvscript::OVJSInterpreter::kGlobalReadOnly);
    interpreter.loadBridgeClass(orvkit::OVJSBridge_Color::bridgeClass());
  }
  // This body runs before the members are destroyed, so the bridges are invalidated while the
  // container and the node they refer to still exist.
  ~ScriptFixture() override {
    for (auto& surface : node.lent) surface->invalidate();
    proxy->invalidate();
  }
  // Returns the converted result of a body, or a default value after reporting a test failure. The
  // key is reused, so each call replaces the script before it.
  foundation::Value run(const std::string& body, const foundation::Array& arguments = {},
                        const std::vector<std::string>& names = {}) {
    foundation::Value result;
    bool ok = container.setScriptForKeyParameterNames(body, "probe", names) &&
              container.executeScriptForKeyWithParametersResultPtr("probe", arguments, &result);
    if (!ok) {
      foundation::Ref<foundation::Error> error = container.popLastError();
      ADD_FAILURE() << body << ": " << (error ? error->localizedDescription() : "no error");
    }
    return result;
  }

  // Members are destroyed in reverse order: the proxy first, then the container, then the node.
  // The proxy holds a plain pointer to the node, so the node must stay declared first.
  FakeScriptNode node;
  orvscript::OVJSContainer container;
  foundation::Ref<OVJSBridge_CapsuleNode> proxy;
};
