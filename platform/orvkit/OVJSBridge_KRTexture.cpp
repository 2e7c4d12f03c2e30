/*
 * Gives a script the size and sampling mode of a texture, which is retained from construction
 * until releaseNativeObject. After that texture_ is null, so reads answer nullopt and writes do
 * nothing.
 */
#include "platform/orvkit/OVJSBridge_KRTexture.h"

#include "platform/kiron/KRTexture.h"

namespace orvkit {

OVJSBridge_KRTexture::OVJSBridge_KRTexture(KRTextureRef texture, duk_context* context, foundation::Object* owner)
    : OVJSBridgeObject(context, owner), texture_(texture ? KRTextureRetain(texture) : nullptr) {}

OVJSBridge_KRTexture::~OVJSBridge_KRTexture() { releaseNativeObject(); }

void OVJSBridge_KRTexture::releaseNativeObject() {
  if (texture_) KRTextureRelease(texture_);
  texture_ = nullptr;
}

orvscript::OVJSResult OVJSBridge_KRTexture::propertyValue(const std::string& name) {
  if (!texture_) return std::nullopt;
  if (name == "width") return foundation::Value(double(KRTextureGetWidth(texture_)));
  if (name == "height") return foundation::Value(double(KRTextureGetHeight(texture_)));
  if (name == "sampling") return foundation::Value(double(KRTextureGetSampling(texture_)));
  return std::nullopt;
}

void OVJSBridge_KRTexture::setPropertyValue(const std::string& name, const foundation::Value& value) {
  long mode = 0;
  // The range is checked before the cast and the call. A value that does not parse, or one such as
  // 3 or -1, is dropped without an error and the old mode stays.
  if (texture_ && name == "sampling" && parseLongFromArg(value, &mode) && mode >= 0 && mode <= 2)
    KRTextureSetSampling(texture_, static_cast<int32_t>(mode));
}

}  // namespace orvkit
