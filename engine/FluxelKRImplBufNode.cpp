// Buffered nodes rendered through the plug-in suites: maps, look-ups by
// name, and the steps of one buffered render.
#include "engine/FluxelKRImplBufNode.h"

#include "engine/FluxelKRRenderPluginContext.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRMap.h"
#include "platform/kiron/KRSurface.h"

using foundation::Ref;

const FluxelNodeClass& FluxelKRImplBufNode::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelKRImplBufNode>(
      "FluxelKRImplBufNode", &FluxelNode::classDescriptor(), {.requiresBufferedRendering = true},
      [](const std::string& name, FluxelTree*) -> Ref<FluxelNode> {
        return makeWithDesignatedInit<FluxelKRImplBufNode>(name, kFluxelNodeType_Operator);
      });
  return k;
}

// Both maps exist from construction, so they are available while a subclass runs its plug-in's
// init.
FluxelKRImplBufNode::FluxelKRImplBufNode(FluxelNodeInit init)
    : FluxelNode(std::move(init)), transientMap_(KRMapCreateMutable()), persistentMap_(KRMapCreateMutable()) {}

// Subclass destructors run before this body, so a plug-in's finish operation still finds both maps
// alive.
FluxelKRImplBufNode::~FluxelKRImplBufNode() {
  KRMapDestroy(transientMap_);
  KRMapDestroy(persistentMap_);
}

// A negative index means no match, so it is tested before the conversion to an unsigned position.
FluxelInput* FluxelKRImplBufNode::inputNamedC(const char* name) const {
  const int64_t i = indexOfObjectNamedCInArray(name, inputs());
  return i < 0 ? nullptr : inputs()[size_t(i)].get();
}

FluxelParameter* FluxelKRImplBufNode::parameterNamedC(const char* name) const {
  const int64_t i = indexOfObjectNamedCInArray(name, parameters());
  return i < 0 ? nullptr : parameters()[size_t(i)].get();
}

// Inserting at the current size puts the port last, so declaration order becomes port order. That
// order matters, as rendering matches ports to context slots by index. A null input is ignored.
void FluxelKRImplBufNode::appendDeclaredInput(Ref<FluxelInput> input) {
  if (input) insertInputPort(std::move(input), inputs().size());
}

void FluxelKRImplBufNode::appendDeclaredOutput(Ref<FluxelOutput> output) {
  if (output) appendOutputPort(std::move(output));
}

// The base versions do nothing; subclasses override them to supply the actual work.
void FluxelKRImplBufNode::krPreRenderWithSuite(KRFilterPreRenderSuite*) {}

void FluxelKRImplBufNode::krRenderWithSuite(KRFilterRenderSuite*) {}

std::unique_ptr<FluxelKRRenderPluginContext> FluxelKRImplBufNode::beginKRContext() {
  return std::make_unique<FluxelKRRenderPluginContext>(this);
}

void FluxelKRImplBufNode::endKRContext(std::unique_ptr<FluxelKRRenderPluginContext> context) {
  // The pool is released before the error is read, and the record is a reference into the context,
  // so it must be used before the context is destroyed on return.
  context->releasePool();
  const KRError& error = context->error();
  if (error.code != 0)
    foundation::logMessage("*** render error in KR render: %i (%s)", int(error.code),
                           error.description ? error.description : "(null)");
  // The context frees its record's texts with itself.
}

void FluxelKRImplBufNode::krDoPreRender(FluxelKRRenderPluginContext& context) {
  krPreRenderWithSuite(context.preRenderSuite());
}

void FluxelKRImplBufNode::krDoRender(FluxelKRRenderPluginContext& context) { krRenderWithSuite(context.renderSuite()); }

// Fills every slot, so no slot is left unset. With two inputs, slots 0 and 1 come from the session
// and the rest become constant zero. Inputs beyond kInputSlots are not passed on.
void FluxelKRImplBufNode::takeInputsFromSession(FluxelKRRenderPluginContext& context,
                                                FluxelKRSurfaceRequester& session) const {
  for (uint32_t i = 0; i < FluxelKRRenderPluginContext::kInputSlots; ++i) {
    if (i >= inputs().size()) {
      context.setInput(i, true, nullptr, KRZeroRGBA);
      continue;
    }
    KRRGBA color = KRZeroRGBA;
    // A constant is preferred to a texture: the slot then carries the colour and a null texture,
    // and no texture is requested for it.
    if (session.getConstantRGBAValueForInputAtIndex(&color, i))
      context.setInput(i, true, nullptr, color);
    else
      context.setInput(i, false, session.inputKRTextureAtIndex(i), KRZeroRGBA);
  }
}

void FluxelKRImplBufNode::doBufferedKRRendering(FluxelKRSurfaceRequester* requester) {
  std::unique_ptr<FluxelKRRenderPluginContext> context = beginKRContext();
  krDoPreRender(*context);
  // Read only after the pre-render step, which may turn the node into a no-op. In that case
  // neither a surface nor any input is requested.
  if (!isNoOp()) {
    KRSurfaceRef surface = requester ? requester->outputKRSurface() : nullptr;
    // A null requester also ends up here as a null surface, ahead of the dereference below.
    FOUNDATION_ASSERT(surface, "couldn't get surface from renderer");
    context->setOutputSurface(surface);
    takeInputsFromSession(*context, *requester);
    krDoRender(*context);
    // Flushed while the context is still alive, before endKRContext releases its pool.
    KRSurfaceFlush(surface);
  }
  // Reached on the no-op path too, so an error recorded during pre-render is still logged.
  endKRContext(std::move(context));
}
