// OVJSBridge_TableCustomParam: a script-made table parameter.
//
// Script API: detailView: the presenter of the table's detail view (when the
// parameter's view controller has one), else undefined. The parameter is not
// owned; the owner is the node.
#pragma once

#include "platform/orvscript/OVJSBridgeObject.h"

class FluxelParameter;

// What a table parameter's view controller answers when it has a detail view.
class FluxelDetailViewControllerSource {
 public:
  virtual ~FluxelDetailViewControllerSource() = default;
  virtual foundation::Object* detailViewController() const = 0;
};

class OVJSBridge_TableCustomParam : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_TableCustomParam(FluxelParameter* parameter, duk_context* context, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_TableCustomParam"; }
  std::string constructorName() const override { return "<CascorTableCustomParam>"; }
  std::vector<std::string> objectPropertyNames() const override { return {"detailView"}; }
  FluxelParameter* parameter() const { return param_; }

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  void releaseNativeObject() override { param_ = nullptr; }

 private:
  FluxelParameter* param_;
};
