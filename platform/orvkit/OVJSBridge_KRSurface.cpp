/*
 * Answers a script's lookups on a surface by comparing the asked name with fixed strings. The
 * surface is retained from construction until releaseNativeObject, which the destructor also runs.
 * The drawing context and the texture wrapper are made when first asked for and kept, so repeated
 * reads give the same object. Once surface_ is null, drawingContext() gives null and lookups
 * answer nullopt.
 */
#include "platform/orvkit/OVJSBridge_KRSurface.h"

#include "platform/kiron/KRSurface.h"
#include "platform/orvkit/OVJSBridge_Color.h"

namespace orvkit {

OVJSBridge_KRSurface::OVJSBridge_KRSurface(KRSurfaceRef surface, duk_context* context, foundation::Object* owner)
    : OVJSBridgeObject(context, owner), surface_(surface ? KRSurfaceRetain(surface) : nullptr) {}

OVJSBridge_KRSurface::~OVJSBridge_KRSurface() { releaseNativeObject(); }

void OVJSBridge_KRSurface::releaseNativeObject() {
  // The two wrappers are invalidated before their Refs go, because dropping a Ref alone would not
  // cut off a wrapper held elsewhere.
  if (drawingContext_) drawingContext_->invalidate();
  if (texture_) texture_->invalidate();
  drawingContext_ = nullptr;
  texture_ = nullptr;
  if (surface_) KRSurfaceRelease(surface_);
  // Null here lets a second call, such as the destructor's, pass without releasing twice.
  surface_ = nullptr;
}

OVJSBridge_KRDrawContext* OVJSBridge_KRSurface::drawingContext() {
  if (!surface_) return nullptr;
  if (!drawingContext_)
    drawingContext_ = foundation::Ref<OVJSBridge_KRDrawContext>::adopt(
        new OVJSBridge_KRDrawContext(surface_, jsContextRef(), owner()));
  return drawingContext_.get();
}

orvscript::OVJSResult OVJSBridge_KRSurface::propertyValue(const std::string& name) {
  if (!surface_) return std::nullopt;
  KRSize size = KRSurfaceGetSize(surface_);
  if (name == "width") return foundation::Value(size.width);
  if (name == "height") return foundation::Value(size.height);
  if (name == "drawingContext") return foundation::Value(foundation::Ref<foundation::Object>(drawingContext()));
  if (name == "texture") {
    if (!texture_)
      texture_ = foundation::Ref<OVJSBridge_KRTexture>::adopt(
          new OVJSBridge_KRTexture(KRSurfaceGetTexture(surface_), jsContextRef(), owner()));
    return foundation::Value(foundation::Ref<foundation::Object>(texture_));
  }
  return std::nullopt;
}

orvscript::OVJSResult OVJSBridge_KRSurface::callFunction(const std::string& name, const foundation::Array& arguments) {
  if (name != "clear" || !surface_) return std::nullopt;
  // This colour stays when the first argument is not a Color; such an argument raises no error.
  KRRGBA color{0, 0, 0, 0};
  if (!arguments.empty())
    if (auto* given = arguments[0].asObject<OVJSBridge_Color>()) color = given->rgba();
  return foundation::Value(bool(KRSurfaceClear(surface_, color)));
}

}  // namespace orvkit
