// The render plug-in context and the callbacks of the input, pre-render and
// render suites.
#include "engine/FluxelKRRenderPluginContext.h"

#include <exception>

#include "engine/FluxelKRImplBufNode.h"
#include "platform/foundation/Log.h"

namespace {

// Lets a plug-in's C callbacks reach the C++ node and the data of one render. Each suite carries
// the context's address in word 0; the plug-in hands it back, and the callback casts it and reads
// parameters, connections and maps from the node, or inputs, surface and pool from the context.
// The caller therefore sets the inputs and the output surface before the plug-in asks for them. A
// null context gets a neutral answer such as false, zero or NULL. What the plug-in reports goes
// the other way: errors are copied into the context, the no-op flag goes to the node.
FluxelKRRenderPluginContext* contextOf(void* context) { return static_cast<FluxelKRRenderPluginContext*>(context); }

FluxelKRImplBufNode* nodeOf(void* context) { return context ? contextOf(context)->node() : nullptr; }

FluxelParameter* parameterOf(void* context, const char* name) {
  FluxelKRImplBufNode* node = nodeOf(context);
  return node ? node->parameterNamedC(name) : nullptr;
}

// Answers `fallback` instead of letting an exception reach the plug-in.
template <class T, class F>
T guarded(T fallback, F&& body) {
  // T is deduced from the fallback, so 0.0 makes the answer a double. Callbacks with a NULL
  // fallback must name const char* themselves, or T would be the type of nullptr.
  try {
    return body();
  } catch (const std::exception& e) {
    foundation::logMessage("*** plugin suite callback failed: %s", e.what());
    return fallback;
  }
}

// ----- input suite

KRBool inputSuite_isInputConnected(void* context, const char* name) {
  FluxelKRImplBufNode* node = nodeOf(context);
  FluxelInput* input = node ? node->inputNamedC(name) : nullptr;
  return input && input->isConnected() ? KRTrue : KRFalse;
}

KRBool inputSuite_isParameterConnected(void* context, const char* name) {
  FluxelParameter* param = parameterOf(context, name);
  // A parameter need not have an input; one without counts as not connected.
  return param && param->input() && param->input()->isConnected() ? KRTrue : KRFalse;
}

KRBool inputSuite_getParameterBoolValue(void* context, const char* name) {
  return guarded(KRFalse, [&] {
    FluxelParameter* param = parameterOf(context, name);
    return param && param->boolValue() ? KRTrue : KRFalse;
  });
}

double inputSuite_getParameterDoubleValue(void* context, const char* name) {
  return guarded(0.0, [&] {
    FluxelParameter* param = parameterOf(context, name);
    return param ? param->doubleValue() : 0.0;
  });
}

int64_t inputSuite_getParameterEnumValue(void* context, const char* name) {
  FluxelParameter* param = parameterOf(context, name);
  return param ? param->indexOfSelectedItem() : 0;
}

KRRGBA inputSuite_getParameterRGBAValue(void* context, const char* name) {
  FluxelParameter* param = parameterOf(context, name);
  if (!param) return KRZeroRGBA;
  const FluxelRGBA c = param->rgbaValue();
  return KRRGBA{c.r, c.g, c.b, c.a};
}

void* inputSuite_getParameterPtrValue(void*, const char*) { return nullptr; }

uint64_t inputSuite_getInputCount(void* context) {
  FluxelKRImplBufNode* node = nodeOf(context);
  return node ? uint64_t(node->inputs().size()) : 0;
}

const char* inputSuite_getNameOfInputAtIndex(void* context, uint64_t index) {
  FluxelKRImplBufNode* node = nodeOf(context);
  // The check must come before the element is read: with 3 inputs, indexes 0 to 2 are answered and
  // 3 gives NULL.
  if (!node || index >= node->inputs().size()) return nullptr;
  // NULL also comes back for a valid index whose name is not ASCII, so it does not by itself mark
  // the end of the list; getInputCount does.
  return guarded<const char*>(nullptr, [&] { return contextOf(context)->handOutASCIIName(node->inputs()[index]->name()); });
}

const char* inputSuite_getNameOfParameterAtIndex(void* context, uint64_t index) {
  FluxelKRImplBufNode* node = nodeOf(context);
  if (!node || index >= node->parameters().size()) return nullptr;
  return guarded<const char*>(nullptr,
                              [&] { return contextOf(context)->handOutASCIIName(node->parameters()[index]->name()); });
}

// ----- shared by the pre-render and render suites

KRPoolRef suites_getPool(void* context) { return context ? contextOf(context)->pool() : nullptr; }

// The maps are the node's and the context never releases them, unlike the pool, which ends with
// the context.
KRMapRef suites_getPersistentMap(void* context) {
  FluxelKRImplBufNode* node = nodeOf(context);
  return node ? node->persistentMap() : nullptr;
}

KRMapRef suites_getTransientMap(void* context) {
  FluxelKRImplBufNode* node = nodeOf(context);
  return node ? node->transientMap() : nullptr;
}

void* suites_getOutputProperties(void*) { return nullptr; }

void suites_setError(void* context, const KRError* error) {
  // The comma expression yields 0 because guarded must return a value and takeErrorCopy has none.
  if (context) guarded(0, [&] { return contextOf(context)->takeErrorCopy(error), 0; });
}

// ----- pre-render suite

KRSize preRenderSuite_getInputSize(void*, ...) { return KRSize{0, 0}; }

void preRenderSuite_setIsNoOp(void* context, KRBool isNoOp) {
  FluxelKRImplBufNode* node = nodeOf(context);
  // Any non-zero flag counts as true, and the node is told only of a change: 2 sent to a node that
  // is already a no-op does nothing.
  if (node && node->isNoOp() != (isNoOp != 0)) guarded(0, [&] { return node->setIsNoOp(isNoOp != 0), 0; });
}

// ----- render suite

int64_t renderSuite_getActiveOutputIndex(void*) { return 0; }

KRSurfaceRef renderSuite_getActiveOutputSurface(void* context) {
  return context ? contextOf(context)->outputSurface() : nullptr;
}

KRBool renderSuite_isInputConstantForIndex(void* context, uint32_t index) {
  // A slot that was never set and an index out of range differ: slot 2 left alone still holds the
  // default Input and answers true, while index 4 has no slot and answers false.
  const FluxelKRRenderPluginContext::Input* input = context ? contextOf(context)->inputAt(index) : nullptr;
  return input && input->constant ? KRTrue : KRFalse;
}

KRTextureRef renderSuite_getInputTextureByIndex(void* context, uint32_t index) {
  const FluxelKRRenderPluginContext::Input* input = context ? contextOf(context)->inputAt(index) : nullptr;
  return input ? input->texture : nullptr;
}

KRRGBA renderSuite_getConstantInputValueByIndex(void* context, uint32_t index) {
  const FluxelKRRenderPluginContext::Input* input = context ? contextOf(context)->inputAt(index) : nullptr;
  return input ? input->color : KRZeroRGBA;
}

}  // namespace

// The node is borrowed and must outlive the context; the pool is the context's own.
FluxelKRRenderPluginContext::FluxelKRRenderPluginContext(FluxelKRImplBufNode* node)
    : node_(node), pool_(KRPoolCreateForThread()) {}

FluxelKRRenderPluginContext::~FluxelKRRenderPluginContext() {
  releasePool();
  KRErrorClear(&error_);
}

// Clearing the pointer makes a second call harmless, so the destructor can follow an early
// release. From then on getPool answers NULL.
void FluxelKRRenderPluginContext::releasePool() {
  if (pool_) KRPoolRelease(pool_);
  pool_ = nullptr;
}

// An index above 3 is ignored. No reference is taken on the texture, so the caller keeps it alive
// while the plug-in may ask for it.
void FluxelKRRenderPluginContext::setInput(uint32_t index, bool constant, KRTextureRef texture, KRRGBA color) {
  if (index < kInputSlots) inputs_[index] = Input{constant, texture, color};
}

// The old copy is cleared first, so a null error simply leaves the record empty.
void FluxelKRRenderPluginContext::takeErrorCopy(const KRError* error) {
  KRErrorClear(&error_);
  if (!error) return;
  KRErrorSet(&error_, error->code, error->location, error->description);
}

const char* FluxelKRRenderPluginContext::handOutASCIIName(const std::string& text) {
  // The bytes are read as unsigned because plain char may be signed, and a byte such as 0xC3 would
  // then be negative and pass the test.
  for (unsigned char c : text)
    if (c >= 0x80) return nullptr;
  // A deque does not move its elements when it grows at the end, so pointers handed out earlier
  // stay valid; a vector could move short texts that are stored inside the string object. Each
  // call adds a copy, even of a name already given.
  names_.push_back(text);
  return names_.back().c_str();
}

KRFilterInputSuite* FluxelKRRenderPluginContext::inputSuite() {
  // The flag covers the input suite alone, which is filled once and then shared by the other two
  // suites.
  if (!suitesBuilt_) {
    suitesBuilt_ = true;
    // The table holds the address of this object, which is one reason the context must not be
    // copied.
    inputSuite_.context = this;
    inputSuite_.isInputConnected = inputSuite_isInputConnected;
    inputSuite_.isParameterConnected = inputSuite_isParameterConnected;
    inputSuite_.getParameterBoolValue = inputSuite_getParameterBoolValue;
    inputSuite_.getParameterDoubleValue = inputSuite_getParameterDoubleValue;
    inputSuite_.getParameterEnumValue = inputSuite_getParameterEnumValue;
    inputSuite_.getParameterRGBAValue = inputSuite_getParameterRGBAValue;
    inputSuite_.getParameterPtrValue = inputSuite_getParameterPtrValue;
    inputSuite_.getInputCount = inputSuite_getInputCount;
    inputSuite_.getNameOfInputAtIndex = inputSuite_getNameOfInputAtIndex;
    inputSuite_.getInputCountAgain = inputSuite_getInputCount;
    inputSuite_.getNameOfParameterAtIndex = inputSuite_getNameOfParameterAtIndex;
  }
  return &inputSuite_;
}

KRFilterPreRenderSuite* FluxelKRRenderPluginContext::preRenderSuite() {
  // The table is filled anew on each call but at the same address, so a pointer from an earlier
  // call stays usable. Starting from an empty table keeps the reserved words NULL.
  preRenderSuite_ = KRFilterPreRenderSuite{};
  preRenderSuite_.context = this;
  // Going through inputSuite() builds that table if needed, so the suites can be requested in any
  // order.
  preRenderSuite_.inputSuite = inputSuite();
  preRenderSuite_.getPool = suites_getPool;
  preRenderSuite_.getPersistentMap = suites_getPersistentMap;
  preRenderSuite_.getTransientMap = suites_getTransientMap;
  preRenderSuite_.getInputSize = preRenderSuite_getInputSize;
  preRenderSuite_.setIsNoOp = preRenderSuite_setIsNoOp;
  preRenderSuite_.getOutputProperties = suites_getOutputProperties;
  return &preRenderSuite_;
}

KRFilterRenderSuite* FluxelKRRenderPluginContext::renderSuite() {
  renderSuite_ = KRFilterRenderSuite{};
  renderSuite_.context = this;
  // Only this suite has an error callback; the pre-render table offers none, so errors reach the
  // context during the render step.
  renderSuite_.setError = suites_setError;
  renderSuite_.inputSuite = inputSuite();
  renderSuite_.getPool = suites_getPool;
  renderSuite_.getPersistentMap = suites_getPersistentMap;
  renderSuite_.getTransientMap = suites_getTransientMap;
  renderSuite_.getActiveOutputIndex = renderSuite_getActiveOutputIndex;
  renderSuite_.getActiveOutputSurface = renderSuite_getActiveOutputSurface;
  renderSuite_.getOutputProperties = suites_getOutputProperties;
  renderSuite_.isInputConstantForIndex = renderSuite_isInputConstantForIndex;
  renderSuite_.getInputTextureByIndex = renderSuite_getInputTextureByIndex;
  renderSuite_.getConstantInputValueByIndex = renderSuite_getConstantInputValueByIndex;
  return &renderSuite_;
}
