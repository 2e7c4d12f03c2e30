/*
 * Renders one effect into a surface chosen by the script, using slider and colour values the
 * script assigned beforehand. Assigning params filters and stores them; renderInSurface then puts
 * them, with the surface's bound textures, into a new render context and runs the engine. The
 * params stay for later renders until they are assigned again or the object is released. Failures
 * go to the log or pass silently, as the script gets undefined from every call.
 */
#include "scripting/OVJSBridge_CascorRenderer.h"

#include "engine/FluxelNode.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRSurface.h"
#include "platform/orvkit/OVJSBridge_Color.h"
#include "platform/orvkit/OVJSBridge_KRSurface.h"
#include "platform/orvkit/OVXRenderContext.h"

namespace {

// These counts set which numbered keys setParams keeps, starting at 1.
constexpr int kSliderCount = 8;
constexpr int kColorPickerCount = 4;

// Searching backwards from position 0 can match only at the start, so this is a prefix test. The
// number after the prefix is not examined.
bool isColorPickerKey(const std::string& key) { return key.rfind("Color Picker ", 0) == 0; }

}  // namespace

OVJSBridge_CascorRenderer::OVJSBridge_CascorRenderer(foundation::Ref<FluxelKRMultipassRender> renderer,
                                                     foundation::Ref<FluxelTree> tree, duk_context* context,
                                                     foundation::Object* owner)
    : OVJSBridgeObject(context, owner), mpRender_(std::move(renderer)), tree_(std::move(tree)) {}

void OVJSBridge_CascorRenderer::releaseNativeObject() {
  // Drops the references to the engine and the tree. A render attempted after this stops at the
  // tree check, and params reads as undefined again.
  mpRender_ = nullptr;
  tree_ = nullptr;
  params_.reset();
}

void OVJSBridge_CascorRenderer::setParams(const foundation::Value& object) {
  // Each assignment replaces the whole set instead of merging. A value that is not a dictionary
  // leaves an empty set, which reads back as an empty object, not undefined.
  params_.emplace();
  const foundation::Dictionary* given = object.asDictionary();
  if (!given) return;
  for (int i = 1; i <= kSliderCount; ++i) {
    std::string key = foundation::format("Slider %i", i);
    // Looking up known keys drops the others: from "Slider 1" and "Slider 9" only the first is
    // kept. Value types are not checked until applyParams.
    if (const foundation::Value* value = given->find(key)) params_->set(key, *value);
  }
  for (int i = 1; i <= kColorPickerCount; ++i) {
    std::string key = foundation::format("Color Picker %i", i);
    if (const foundation::Value* value = given->find(key)) params_->set(key, *value);
  }
}

std::optional<KRRGBA> OVJSBridge_CascorRenderer::colorFromParamValue(const foundation::Value& value) {
  if (auto* color = value.asObject<orvkit::OVJSBridge_Color>(); color && color->isValid()) return color->rgba();
  auto number = [](const foundation::Value* v) { return v && (v->isInteger() || v->isReal()); };
  if (const foundation::Array* items = value.asArray()) {
    // Three or four numbers are needed, and one wrong item rejects the whole colour. [1, 0.5, 0]
    // gets alpha 1. Channels are passed on without clamping.
    if (items->size() < 3 || items->size() > 4) return std::nullopt;
    for (const foundation::Value& item : *items)
      if (!number(&item)) return std::nullopt;
    return KRRGBA{(*items)[0].doubleValue(), (*items)[1].doubleValue(), (*items)[2].doubleValue(),
                  items->size() == 4 ? (*items)[3].doubleValue() : 1.0};
  }
  if (const foundation::Dictionary* channels = value.asDictionary()) {
    const foundation::Value *r = channels->find("r"), *g = channels->find("g"), *b = channels->find("b"),
                            *a = channels->find("a");
    // Alpha may be absent and then counts as 1, but an alpha that is present and not a number
    // rejects the colour.
    if (!number(r) || !number(g) || !number(b) || (a && !number(a))) return std::nullopt;
    return KRRGBA{r->doubleValue(), g->doubleValue(), b->doubleValue(), a ? a->doubleValue() : 1.0};
  }
  return std::nullopt;
}

orvscript::OVJSResult OVJSBridge_CascorRenderer::propertyValue(const std::string& name) {
  // Undefined until the script first assigns params.
  if (name != "params" || !params_) return std::nullopt;
  return foundation::Value(*params_);
}

void OVJSBridge_CascorRenderer::setPropertyValue(const std::string& name, const foundation::Value& value) {
  if (name == "params") setParams(value);
}

orvscript::OVJSResult OVJSBridge_CascorRenderer::callFunction(const std::string& name,
                                                              const foundation::Array& arguments) {
  if (name == "renderInSurface" && !arguments.empty()) renderInSurface(arguments[0]);
  return std::nullopt;
}

void OVJSBridge_CascorRenderer::applyParams(orvkit::OVXRenderContext& context) {
  if (!params_) return;
  for (const auto& [key, value] : *params_) {
    // Numbers are tried first for every key, so a plain number under a colour picker key is
    // applied as a number and not reported.
    if (value.isNumber()) {
      context.setDoubleValueForParameterNamed(value.doubleValue(), key);
      continue;
    }
    // Colour pickers take colours, which are not numbers.
    if (isColorPickerKey(key))
      if (std::optional<KRRGBA> color = colorFromParamValue(value)) {
        context.setRGBAValueForParameterNamed(*color, key);
        continue;
      }
    // Inserting succeeds only the first time, so each key is reported once per renderer. A script
    // that renders repeatedly with the same bad value does not fill the log.
    if (reportedKeys_.insert(key).second)
      foundation::logMessage("** js renderInSurface (%p): the value of '%s' is not a number%s; not applied",
                             static_cast<void*>(this), key.c_str(), isColorPickerKey(key) ? " or a colour" : "");
  }
}

void OVJSBridge_CascorRenderer::renderInSurface(const foundation::Value& surfaceArgument) {
  if (!tree_) {
    foundation::logMessage("** js renderInSurface (%p): no tree was set for this renderer", static_cast<void*>(this));
    return;
  }
  auto* surface = surfaceArgument.asObject<orvkit::OVJSBridge_KRSurface>();
  if (!surface || !surface->isValid() || !surface->krSurface() || !mpRender_) return;
  KRSurfaceRef krSurface = surface->krSurface();
  // The drawing context is optional. Without one the effect still renders, only with no input
  // textures from the surface.
  orvkit::OVJSBridge_KRDrawContext* drawing = surface->drawingContext();
  KRDrawContextRef drawContext = drawing ? drawing->krDrawContext() : nullptr;

  // A new context for each render keeps values and textures of an earlier call from carrying over.
  auto context = foundation::make<orvkit::OVXRenderContext>();
  applyParams(*context);
  if (drawContext) context->takeTexturesFromKRTextureArray(KRDrawContextGetTextureArray(drawContext));
  KRSize size = KRSurfaceGetSize(krSurface);
  {
    // The engine's render time is not the script's.
    orvscript::OVJSTimeLimitPause pause(interpreter());
    // The output rectangle starts at 0,0 and has the surface's full size, so the effect is
    // rendered for the whole surface.
    mpRender_->krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(tree_.get(), krSurface,
                                                                           KRRect{{0, 0}, size}, context.get(), nullptr);
  }
  if (mpRender_->lastRenderingError() != 0)
    foundation::logMessage("** js renderInSurface (%p): mp render error %i", static_cast<void*>(this),
                           mpRender_->lastRenderingError());
}
