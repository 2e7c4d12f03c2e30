/*
 * Lets a script draw onto one surface with a shader and up to eight textures. The constructor
 * takes its own reference to the surface and makes a draw context with an empty texture array;
 * setShader and setTexture then change that context, and drawQuad draws with whatever is bound at
 * that moment. Bindings last between draws, so a script need only set what changes. A shader must
 * be set before drawQuad, while textures may stay unbound.
 */
#include "platform/orvkit/OVJSBridge_KRDrawContext.h"

#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTextureArray.h"
#include "platform/orvkit/OVJSBridge_KRShader.h"
#include "platform/orvkit/OVJSBridge_KRTexture.h"

namespace orvkit {

OVJSBridge_KRDrawContext::OVJSBridge_KRDrawContext(KRSurfaceRef surface, duk_context* context,
                                                   foundation::Object* owner)
    : OVJSBridgeObject(context, owner),
      surface_(surface ? KRSurfaceRetain(surface) : nullptr),
      drawContext_(KRDrawContextCreate()) {
  // A script draw writes what its shader computes.
  KRDrawContextSetFlags(drawContext_, kKRDrawFlag_ReplaceContents);
  // The array is made with all its units empty, so setTexture can later fill any index in any
  // order. The local reference is released once the context holds the array.
  KRTextureRef none[kTextureUnits] = {};
  KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(none, kTextureUnits);
  KRDrawContextSetTextureArray(drawContext_, array);
  KRTextureArrayRelease(array);
}

OVJSBridge_KRDrawContext::~OVJSBridge_KRDrawContext() { releaseNativeObject(); }

// Runs on an early release and again from the destructor; the nulled pointers make the second run
// harmless and tell the other methods that nothing is left to draw with.
void OVJSBridge_KRDrawContext::releaseNativeObject() {
  if (drawContext_) KRDrawContextRelease(drawContext_);
  if (surface_) KRSurfaceRelease(surface_);
  drawContext_ = nullptr;
  surface_ = nullptr;
}

orvscript::OVJSResult OVJSBridge_KRDrawContext::callFunction(const std::string& name,
                                                             const foundation::Array& arguments) {
  // After release each call gives undefined, unlike the false of a refused argument.
  if (!drawContext_) return std::nullopt;
  if (name == "setShader") {
    auto* shader = arguments.empty() ? nullptr : arguments[0].asObject<OVJSBridge_KRShader>();
    // An explicit null unbinds the shader and counts as success. No argument, another kind of
    // object or a released shader gives false and keeps the current one.
    if (!arguments.empty() && arguments[0].isNull()) {
      KRDrawContextSetShader(drawContext_, nullptr);
      return foundation::Value(true);
    }
    if (!shader || !shader->isValid()) return foundation::Value(false);
    KRDrawContextSetShader(drawContext_, shader->krShader());
    return foundation::Value(true);
  }
  if (name == "setTexture") {
    long index = 0;
    if (arguments.size() < 2 || !parseLongFromArg(arguments[0], &index) || index < 0 || index >= kTextureUnits)
      return foundation::Value(false);
    auto* texture = arguments[1].asObject<OVJSBridge_KRTexture>();
    // Null empties the unit; anything else must be a live texture, or the unit keeps its binding.
    if (!arguments[1].isNull() && (!texture || !texture->isValid())) return foundation::Value(false);
    KRTextureArrayRef array = KRDrawContextGetTextureArray(drawContext_);
    return foundation::Value(bool(
        KRTextureArraySetTextureAt(array, static_cast<int32_t>(index), texture ? texture->krTexture() : nullptr)));
  }
  if (name == "drawQuad") {
    if (!surface_ || !KRDrawContextGetShader(drawContext_)) return foundation::Value(false);
    KRSize size = KRSurfaceGetSize(surface_);
    KRVertexXYUV vertices[4];
    // The quad spans the surface from (0, 0) to its full size, with texture coordinates from 0 to
    // 1, so a texture of another size is stretched to fit.
    KRSetQuadVerticesXYUV(vertices, KRRect{{0, 0}, size}, KRRect{{0, 0}, {1, 1}});
    return foundation::Value(
        bool(KRSurfaceDrawPrimitive(surface_, kKRPrimitive_Quads, vertices, 4, 0, drawContext_)));
  }
  return std::nullopt;
}

}  // namespace orvkit
