/*
 * Answers a script's reads and calls on one event from the callback object, surface and mouse
 * point given at construction. propertyValue and callFunction share transform(), which caches the
 * controller's matrix after the first successful lookup. releaseNativeObject clears the callback,
 * so controller() then yields null and later reads fall back to 0 or undefined.
 */
#include "scripting/OVJSBridge_OSCEvent.h"

#include <cmath>

#include "platform/kiron/KRSurface.h"
#include "platform/orvkit/OVJSBridge_KRSurface.h"

using foundation::Value;
using orvscript::OVJSResult;

OVJSBridge_OSCEvent::OVJSBridge_OSCEvent(duk_context* context, foundation::Object* ownerNode,
                                         foundation::Object* oscCallback, const std::string& eventType,
                                         FluxelPoint mouseLocation)
    : OVJSBridgeObject(context, ownerNode),
      oscCallback_(oscCallback),
      typeStr_(eventType.empty() ? "mouseDown" : eventType),
      mouseLoc_(mouseLocation) {}

// The event takes its own reference on the surface, which releaseNativeObject gives back; a null
// surface is accepted.
OVJSBridge_OSCEvent::OVJSBridge_OSCEvent(duk_context* context, foundation::Object* ownerNode,
                                         foundation::Object* oscCallback, KRSurfaceRef oscSurface)
    : OVJSBridgeObject(context, ownerNode),
      oscCallback_(oscCallback),
      typeStr_("renderOnScreenVideoControls"),
      surf_(oscSurface ? KRSurfaceRetain(oscSurface) : nullptr) {}

OVJSBridge_OSCEvent::~OVJSBridge_OSCEvent() { releaseNativeObject(); }

// Runs at invalidation and again from the destructor. Each pointer is nulled after use, so the
// second run does nothing.
void OVJSBridge_OSCEvent::releaseNativeObject() {
  oscCallback_ = nullptr;
  // A script may still hold the wrapper, so it is invalidated before its surface is released.
  if (jsSurfBridge_) jsSurfBridge_->invalidate();
  jsSurfBridge_ = nullptr;
  if (surf_) KRSurfaceRelease(surf_);
  surf_ = nullptr;
  imageToViewTrs_.reset();
}

FluxelOSCController* OVJSBridge_OSCEvent::controller() const {
  return dynamic_cast<FluxelOSCController*>(oscCallback_);
}

const std::optional<FluxelOSCTransform>& OVJSBridge_OSCEvent::transform() {
  // The flag, not the optional, records the fetch, so an empty answer is cached too.
  if (!transformFetched_ && controller()) {
    imageToViewTrs_ = controller()->imageToViewKRTransform();
    transformFetched_ = true;
  }
  return imageToViewTrs_;
}

OVJSResult OVJSBridge_OSCEvent::propertyValue(const std::string& name) {
  if (name == "type") return Value(typeStr_);
  if (name == "imageX") return Value(mouseLoc_.x);
  if (name == "imageY") return Value(mouseLoc_.y);
  if (name == "imageWidth") return Value(controller() ? controller()->imageKRSize().width : 0.0);
  if (name == "imageHeight") return Value(controller() ? controller()->imageKRSize().height : 0.0);
  if (name == "viewSurface") {
    if (!surf_) return std::nullopt;
    // Built on the first read and kept, so repeated reads give the same wrapper.
    if (!jsSurfBridge_)
      jsSurfBridge_ = foundation::Ref<orvscript::OVJSBridgeObject>::adopt(
          new orvkit::OVJSBridge_KRSurface(surf_, jsContextRef(), this));
    return Value(jsSurfBridge_);
  }
  if (name == "imageToViewTransform") {
    const auto& t = transform();
    if (!t) return std::nullopt;
    foundation::Array values;
    for (double v : *t) values.push_back(Value(v));
    return Value(std::move(values));
  }
  return std::nullopt;
}

OVJSResult OVJSBridge_OSCEvent::callFunction(const std::string& name, const foundation::Array& arguments) {
  if (name != "convertImagePointToView") return std::nullopt;
  // Booleans are refused explicitly so that true is not taken as 1.
  if (arguments.size() < 2 || !arguments[0].isNumber() || !arguments[1].isNumber() || arguments[0].isBoolean() ||
      arguments[1].isBoolean())
    return std::nullopt;
  const double x = arguments[0].doubleValue(), y = arguments[1].doubleValue();
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const auto& t = transform();
  if (!t) return std::nullopt;
  const FluxelOSCTransform& m = *t;
  // The point has z = 0, so column 2 is left out. With m[0] = 2, m[3] = 10, m[15] = 1 and the rest
  // of rows 0 and 3 zero, x = 5 gives 20 / 1.
  double w = m[12] * x + m[13] * y + m[15];
  if (w == 0) w = 1;
  return Value(foundation::Dictionary{{"x", Value((m[0] * x + m[1] * y + m[3]) / w)},
                                      {"y", Value((m[4] * x + m[5] * y + m[7]) / w)}});
}
