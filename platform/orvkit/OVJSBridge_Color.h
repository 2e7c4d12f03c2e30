// OVJSBridge_Color: a colour for scripts.
//
// Script API: new Color(r, g, b[, a]) (a defaults to 1; missing or
// non-numeric channels read 0), the writable channels r, g, b, a, and
// Color.fromString(text) (the colour texts of KRRGBAParseString; undefined
// for anything else).
#pragma once

#include "platform/kiron/KRTypes.h"
#include "platform/orvscript/OVJSBridgeObject.h"

namespace orvkit {

class OVJSBridge_Color : public orvscript::OVJSBridgeObject {
 public:
  OVJSBridge_Color(KRRGBA color, duk_context* context, foundation::Object* owner);
  std::string className() const override { return "OVJSBridge_Color"; }
  std::string constructorName() const override { return "Color"; }
  std::vector<std::string> objectPropertyNames() const override { return {"r", "g", "b", "a"}; }
  bool canWriteProperty(const std::string&) const override { return true; }
  KRRGBA rgba() const { return color_; }

  static orvscript::OVJSBridgeClass bridgeClass();

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override;
  void setPropertyValue(const std::string& name, const foundation::Value& value) override;

 private:
  double* channel(const std::string& name);
  KRRGBA color_;
};

}  // namespace orvkit
