/*
 * Draws a scaled and rotated foreground image over a background, optionally masked by an alpha
 * input. A simple foreground is blended straight onto the output, which must already hold the
 * background. With an alpha texture, antialiasing or an alpha that is not white, the foreground is
 * first drawn into a transparent layer of its own, and a shader then combines layer, alpha and
 * background in one pass over the whole output. If the layer or the combine pass fails, the output
 * falls back to the background alone.
 */
#include "nodes/buffered/FluxelBufNode_PlaceOver.h"

#include <cmath>

#include "engine/FluxelInput.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelParameter.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRStockShaders.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"
#include "platform/orvkit/OVXRenderContext.h"

namespace {

using ShaderMaker = KRShaderRef (*)(KRError*);
// combineShader indexes this table and its cache with the same CombineShader value, so the order
// here must match that enum.
const ShaderMaker kCombineMakers[] = {
    KRCreateMaskShader_Param,
    KRCreateMaskShader_MaskWithRed,
    KRCreateCompositeShader_OverOp_Premult_Param,
    KRCreateCompositeShader_OverOp_Premult_MaskWithRed,
    KRCreateCompositeShader_OverOp_Unpremult_Param,
    KRCreateCompositeShader_OverOp_Unpremult_MaskWithRed,
};

// Sampling of the background: interpolated, or nearest when it covers the
// output texel for pixel (the same values, at less cost).
int32_t backgroundSampling(KRTextureRef background, KRSize output) {
  // Equal sizes put each output pixel on a texel centre, where interpolation would change nothing.
  return KRSizeEqualToSize(KRTextureGetSize(background), output) ? kKRSamplingNearest : kKRSamplingLinear;
}

// Tells whether an alpha is close enough to 1 in all four channels to be skipped: 0.9995 passes
// and 0.99 does not. The negated comparison makes NaN count as not white.
bool nearWhite(const KRRGBA& a) {
  const double c[4] = {a.r, a.g, a.b, a.a};
  for (double v : c)
    if (!(std::fabs(float(1.0) - float(v)) <= 0.001f)) return false;
  return true;
}

}  // namespace

const FluxelNodeClass& FluxelBufNode_PlaceOver::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_PlaceOver>(
      "FluxelBufNode_PlaceOver", &FluxelAABufNode::classDescriptor(),
      {.displayName = "Place Over",
       .category = "Composite",
       .description = "Places the foreground image over the background with scale/translate applied.",
       .iconName = "nodeicon_placeover",
       .parameterNames =
           std::vector<std::string>{"Foreground is premultiplied", "Antialiasing", "X center", "Y center", "X scale",
                                    "Y scale", "Rotation", "Center position from:", "Scale from:", "Rotation from:"}},
      [](const std::string& name, FluxelTree* tree) -> foundation::Ref<FluxelNode> { return create(name, tree); });
  return k;
}

// The node owns the shaders that combineShader cached.
FluxelBufNode_PlaceOver::~FluxelBufNode_PlaceOver() {
  for (KRShaderRef s : combineShaders_) KRShaderRelease(s);
}

// Inputs and parameters are read back by index elsewhere in this class, so the order in which they
// are added here must not change. The parameter names in classDescriptor follow the same order.
foundation::Ref<FluxelBufNode_PlaceOver> FluxelBufNode_PlaceOver::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_PlaceOver>(
      name, kFluxelNodeType_Operator,
      {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "foreground"),
       foundation::make<FluxelInput>(kFluxelPortDataType_Scalar, "alpha"),
       foundation::make<FluxelInput>(kFluxelPortDataType_Color, "background")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
  FluxelNode* n = node.get();
  node->appendParameter(FluxelParameter::makeBoolean("Foreground is premultiplied", n, false));
  node->appendParameter(FluxelParameter::makePopup("Antialiasing", n, _antialiasingItems(), 0));
  node->appendParameter(FluxelParameter::makeFloat("X center", n, -1, 1, 0.5, false));
  node->appendParameter(FluxelParameter::makeFloat("Y center", n, -1, 1, 0.5, false));
  node->appendParameter(FluxelParameter::makeFloat("X scale", n, -2, 4, 1, false));
  node->appendParameter(FluxelParameter::makeFloat("Y scale", n, -2, 4, 1, false));
  node->appendParameter(FluxelParameter::makeFloat("Rotation", n, -180, 180, 0, false));
  node->appendParameter(FluxelParameter::makeNamedHostValueSelector("Center position from:", n, {"Point", "Vector"}));
  node->appendParameter(FluxelParameter::makeNamedHostValueSelector("Scale from:", n, {"Point", "Vector"}));
  node->appendParameter(FluxelParameter::makeNamedHostValueSelector("Rotation from:", n, {}));
  return node;
}

// Falls back to the background only if it is connected and the foreground is not. Otherwise the
// foreground is returned, even when it is unconnected or null.
FluxelInput* FluxelBufNode_PlaceOver::bypassedInput() const {
  FluxelInput* foreground = inputCount() > kForeground ? inputs()[kForeground].get() : nullptr;
  FluxelInput* background = inputCount() > kBackground ? inputs()[kBackground].get() : nullptr;
  if ((!foreground || !foreground->isConnected()) && background && background->isConnected()) return background;
  return foreground;
}

// Without a connected foreground there is nothing to place, so the node can be skipped. *passthru
// is written only in that case, and the caller may pass null.
bool FluxelBufNode_PlaceOver::isNoopWithPassthruInputPtr(FluxelInput** passthru) {
  FluxelInput* foreground = inputCount() > kForeground ? inputs()[kForeground].get() : nullptr;
  const bool noop = !foreground || !foreground->isConnected();
  setIsNoOp(noop);
  if (passthru && noop) *passthru = bypassedInput();
  return isNoOp();
}

// Starts from the node's own parameters and lets host parameters replace them one number at a
// time. With no session or host, the node's own values stand.
FluxelBufNode_PlaceOver::Placement FluxelBufNode_PlaceOver::placementForSession(
    FluxelKRSurfaceRequester* session) const {
  Placement p;
  p.cx = finiteParam(kCenterX);
  p.cy = finiteParam(kCenterY);
  p.sx = finiteParam(kScaleX);
  p.sy = finiteParam(kScaleY);
  p.rotation = finiteParam(kRotation);
  orvkit::OVXRenderContext* host = session ? session->ovxRenderContext() : nullptr;
  if (!host) return p;
  // An empty name, an unknown parameter or a value that is not finite leaves the node's own number
  // in place, so a bad host value cannot reach the quad's geometry.
  auto hostValue = [&](const std::string& name, double& value) {
    if (name.empty()) return;
    const std::optional<double> v = host->doubleValueForParameterNamed(name);
    if (v && std::isfinite(*v)) value = *v;
  };
  // One selector stands for a pair of host parameters. X and Y are resolved separately, so one may
  // come from the host while the other stays the node's own.
  auto point = [&](int64_t index, double& x, double& y) {
    const FluxelParameter* selector = parameterAtIndex(index);
    if (!selector) return;
    std::string xName, yName;
    host->getParameterNamesForPoint(selector->stringValue(), &xName, &yName);
    hostValue(xName, x);
    hostValue(yName, y);
  };
  point(kCenterFrom, p.cx, p.cy);
  point(kScaleFrom, p.sx, p.sy);
  if (const FluxelParameter* selector = parameterAtIndex(kRotationFrom)) {
    const std::string name = selector->stringValue();
    if (!name.empty() && host->hasParameterNamed(name)) hostValue(name, p.rotation);
  }
  return p;
}

// Made on first use and kept for the node's lifetime. On failure the slot stays null, so the next
// call tries again and this one returns null.
KRShaderRef FluxelBufNode_PlaceOver::combineShader(CombineShader which) {
  if (!combineShaders_[which]) {
    KRError err{};
    combineShaders_[which] = kCombineMakers[which](&err);
    if (!combineShaders_[which])
      foundation::logMessage("** Place Over: no combine shader %i: %i / %s", int(which), int(err.code),
                             err.description ? err.description : "");
    KRErrorClear(&err);
  }
  return combineShaders_[which];
}

// Fills the output with the background: a constant colour first, then a texture, then transparent
// black if there is neither. It serves as the base for the direct draw and as the fallback when
// the composite road fails.
void FluxelBufNode_PlaceOver::prepareBackground(KRSurfaceRef output, KRTextureRef background,
                                                const KRRGBA* constant) {
  if (constant) {
    KRSurfaceClearRegion(output, KRSurfaceGetBounds(output), *constant);
  } else if (background) {
    // Sampling set on the draw's slot; the input texture is not the node's.
    KRDrawContextRef context = interpolatingContext(background);
    KRTextureArraySetSamplingAt(KRDrawContextGetTextureArray(context), 0,
                                backgroundSampling(background, KRSurfaceGetSize(output)));
    KRDrawContextSetFlags(context, kKRDrawFlag_ReplaceContents);
    KRSurfaceCopyTexture(output, nullptr, context);
    KRDrawContextRelease(context);
  } else {
    KRSurfaceClear(output, KRZeroRGBA);
  }
}

void FluxelBufNode_PlaceOver::doBufferedKRRendering(FluxelKRSurfaceRequester* session) {
  if (!session || !session->outputKRSurface()) return;
  KRSurfaceRef output = session->outputKRSurface();
  const KRSize size = KRSurfaceGetSize(output);
  const FluxelParameter* premultParam = parameterAtIndex(kPremultiplied);
  const bool premultiplied = premultParam && premultParam->boolValue();
  const int64_t quality = selectedIndex(kAntialiasing);
  const Placement place = placementForSession(session);
  // Stays -1 unless a combine shader really draws; the direct draws and the plain layer copy do
  // not set it.
  lastCombine_ = -1;

  KRRGBA alpha = KRWhiteRGBA;
  KRTextureRef alphaTexture = nullptr;
  const bool constantAlpha = session->getConstantRGBAValueForInputAtIndex(&alpha, kAlpha);
  if (!constantAlpha) {
    // Drops whatever the unsuccessful query may have left in alpha. An input with neither a
    // constant nor a texture therefore counts as fully opaque.
    alpha = KRWhiteRGBA;
    alphaTexture = session->inputKRTextureAtIndex(kAlpha);
  }

  KRRGBA foregroundColor = KRZeroRGBA;
  KRTextureRef foreground = nullptr;
  KRSize foregroundSize = size;
  if (!session->getConstantRGBAValueForInputAtIndex(&foregroundColor, kForeground)) {
    foregroundColor = KRZeroRGBA;
    foreground = session->inputKRTextureAtIndex(kForeground);
    if (foreground) foregroundSize = KRTextureGetSize(foreground);
  }
  // Only a foreground texture can take the composite road. A premultiplied or straight image with
  // white alpha and no antialiasing is blended directly, which saves the layer and the combine
  // pass.
  const bool composite = foreground && (alphaTexture || quality != 0 || !nearWhite(alpha));

  KRRGBA backgroundColor = KRZeroRGBA;
  const bool constantBackground = session->getConstantRGBAValueForInputAtIndex(&backgroundColor, kBackground);
  KRTextureRef background = constantBackground ? nullptr : session->inputKRTextureAtIndex(kBackground);
  // The combine shaders read the background as a texture, so a constant colour is painted into a
  // temporary surface first.
  if (constantBackground && composite) {
    if (KRSurfaceRef sb = session->getTemporaryKRSurfaceWithSize(size.width, size.height)) {
      KRSurfaceClearRegion(sb, KRSurfaceGetBounds(sb), backgroundColor);
      background = KRSurfaceGetTexture(sb);
    }
  }
  const KRRGBA* constant = constantBackground ? &backgroundColor : nullptr;
  // The direct road blends onto the output, so the background has to be there first. The combine
  // pass overwrites the whole output, which makes this step needless for it.
  if (!composite) prepareBackground(output, background, constant);

  // Scale is relative to the foreground's own pixel size, and the centre is a fraction of the
  // output. A 960x540 image at scale 1 and centre 0.5 on a 1920x1080 output gives a 960x540 quad
  // with its origin at (480, 270). A constant foreground takes the output's size as its own.
  const double w = place.sx * foregroundSize.width, h = place.sy * foregroundSize.height;
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, KRMakeRect(place.cx * size.width - w / 2, place.cy * size.height - h / 2, w, h),
                        KRUnitRect);
  if (place.rotation != 0) rotateQuadCorners(quad, place.rotation);

  if (!foreground) {
    fillQuad(output, quad, foregroundColor, 0);
    return;
  }
  KRDrawContextRef context = interpolatingContext(foreground);
  if (!composite) {
    // The flag selects the blend that fits how the foreground stores its colour; the wrong one
    // would darken or brighten translucent edges.
    KRDrawContextSetFlags(context, premultiplied ? kKRDrawFlag_OverPremultiplied : kKRDrawFlag_OverStraight);
    KRSurfaceDrawPrimitive(output, kKRPrimitive_Quads, quad, 4, 0, context);
    KRDrawContextRelease(context);
    return;
  }

  // The foreground layer.
  KRSurfaceRef layer = nullptr;
  if (quality > 0) {
    layer = _renderAntialiasedXYUVQuad(quad, context, quality, size, session);
  } else if (KRSurfaceRef scratch = session->getTemporaryKRSurfaceWithSize(size.width, size.height)) {
    // The quad may cover only part of the layer, and the rest must be transparent so that the
    // background shows through.
    KRSurfaceClear(scratch, KRZeroRGBA);
    // The extra reference lets the single release at the end serve this layer and the antialiased
    // one alike.
    if (KRSurfaceDrawPrimitive(scratch, kKRPrimitive_Quads, quad, 4, 0, context)) layer = KRSurfaceRetain(scratch);
  }
  KRDrawContextRelease(context);
  if (!layer) {
    prepareBackground(output, background, constant);
    return;
  }

  // The combine pass writes the whole output.
  const KRTextureRef layerTexture = KRSurfaceGetTexture(layer);
  KRTextureRef units[3] = {nullptr, nullptr, nullptr};
  int mode = -1;
  // With no background and an opaque alpha there is nothing to combine, so the layer itself is the
  // result.
  if (!background && !alphaTexture && nearWhite(alpha)) {
    KRSurfaceCopyTexture(output, layerTexture, nullptr);
  } else {
    if (!background) {
      mode = alphaTexture ? kMaskRed : kMaskParam;
      units[0] = layerTexture;
      units[1] = alphaTexture;
    } else {
      // The mode is picked from two questions: whether the foreground is premultiplied, and
      // whether alpha comes from a texture's red channel or from the shader parameter.
      mode = premultiplied ? (alphaTexture ? kPremultRed : kPremultParam)
                           : (alphaTexture ? kUnpremultRed : kUnpremultParam);
      units[0] = background;
      units[1] = layerTexture;
      units[2] = alphaTexture;
    }
    KRShaderRef shader = combineShader(CombineShader(mode));
    KRTextureArrayRef array = KRTextureArrayCreateWithTexturesAndCount(units, 3);
    bool drawn = false;
    if (shader && array) {
      const bool withBackground = background != nullptr;
      // The units shift with the mode: with a background they hold background, layer and alpha;
      // without one, layer and alpha. The layer has the output's size and is sampled nearest,
      // while alpha may have another size and is interpolated.
      KRTextureArraySetSamplingAt(array, 0, withBackground ? backgroundSampling(background, size) : kKRSamplingNearest);
      KRTextureArraySetSamplingAt(array, 1, withBackground ? kKRSamplingNearest : kKRSamplingLinear);
      KRTextureArraySetSamplingAt(array, 2, kKRSamplingLinear);
      // For the texture modes this is white, set when the alpha query found no constant.
      KRShaderSetParameter(shader, 0, alpha.r, alpha.g, alpha.b, alpha.a);
      KRDrawContextRef combine = KRDrawContextCreate();
      KRDrawContextSetTextureArray(combine, array);
      KRDrawContextSetShader(combine, shader);
      KRDrawContextSetFlags(combine, kKRDrawFlag_ReplaceContents);
      KRVertexXYUV full[4];
      KRSetQuadVerticesXYUV(full, KRSurfaceGetBounds(output), KRUnitRect);
      drawn = KRSurfaceDrawPrimitive(output, kKRPrimitive_Quads, full, 4, 0, combine);
      KRDrawContextRelease(combine);
    }
    KRTextureArrayRelease(array);
    // A missing shader or array and a failed draw all end here, so the output is still written.
    // The mode is recorded only for a pass that drew.
    if (!drawn) prepareBackground(output, background, constant);
    else lastCombine_ = mode;
  }
  KRSurfaceRelease(layer);
}
