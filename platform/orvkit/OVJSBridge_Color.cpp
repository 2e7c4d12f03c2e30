/*
 * Holds four colour channels that scripts can make, read and change. Both the constructor and
 * fromString end in a new bridge object with its own copy of the colour, so changing one object
 * leaves the others alone. Reads and writes by name meet in one lookup that yields a pointer to
 * the channel. Values are stored as given, with no clamping to 0 to 1.
 */
#include "platform/orvkit/OVJSBridge_Color.h"

#include "platform/orvkit/KRRGBAFromNSString.h"

namespace orvkit {

OVJSBridge_Color::OVJSBridge_Color(KRRGBA color, duk_context* context, foundation::Object* owner)
    : OVJSBridgeObject(context, owner), color_(color) {}

orvscript::OVJSBridgeClass OVJSBridge_Color::bridgeClass() {
  orvscript::OVJSBridgeClass made;
  made.constructorName = "Color";
  made.construct = [](orvscript::OVJSInterpreter& interpreter, const foundation::Array& arguments) {
    // Each channel falls back on its own: new Color(0.5, "x") gives (0.5, 0, 0, 1).
    auto channelAt = [&](size_t i, double fallback) {
      return i < arguments.size() && (arguments[i].isReal() || arguments[i].isInteger()) ? arguments[i].doubleValue()
                                                                                         : fallback;
    };
    KRRGBA color{channelAt(0, 0), channelAt(1, 0), channelAt(2, 0), channelAt(3, 1)};
    return foundation::Ref<orvscript::OVJSBridgeObject>::adopt(
        new OVJSBridge_Color(color, interpreter.jsContextRef(), nullptr));
  };
  made.staticFunctions["fromString"] = [](orvscript::OVJSInterpreter& interpreter,
                                          const foundation::Array& arguments) -> orvscript::OVJSResult {
    // Text that is missing or does not parse gives undefined rather than an exception, so scripts
    // can test the result.
    if (arguments.empty() || !arguments[0].isString()) return std::nullopt;
    std::optional<KRRGBA> color = KRRGBAParseString(arguments[0].string());
    if (!color) return std::nullopt;
    return foundation::Value(foundation::Ref<foundation::Object>(foundation::Ref<OVJSBridge_Color>::adopt(
        new OVJSBridge_Color(*color, interpreter.jsContextRef(), nullptr))));
  };
  return made;
}

// The pointer is into color_, so writing through it changes this object; null means the name is no
// channel.
double* OVJSBridge_Color::channel(const std::string& name) {
  if (name == "r") return &color_.r;
  if (name == "g") return &color_.g;
  if (name == "b") return &color_.b;
  if (name == "a") return &color_.a;
  return nullptr;
}

orvscript::OVJSResult OVJSBridge_Color::propertyValue(const std::string& name) {
  if (double* value = channel(name)) return foundation::Value(*value);
  return std::nullopt;
}

void OVJSBridge_Color::setPropertyValue(const std::string& name, const foundation::Value& value) {
  double* target = channel(name);
  // A value that is not a number is dropped without an error, and the channel keeps what it had.
  if (target && (value.isReal() || value.isInteger())) *target = value.doubleValue();
}

}  // namespace orvkit
