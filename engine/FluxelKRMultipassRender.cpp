/*
 * Renders a node tree into a host's surface, either with one fragment program or as a plan of
 * passes that feed each other. The public render call stores the context, surface, rectangle and
 * delegate in members that the other methods read, so those methods work only during such a call.
 * updatePlan chooses the route and keeps its result for as long as the tree's serial number and
 * revision stay the same. On the plan route, rendering a pass first renders the passes it reads,
 * recursively, and then draws it by its program or through its buffered node. Intermediate
 * surfaces come from a pool and go back once they have been read, except dedicated ones, which
 * last until the render ends.
 */
#include "engine/FluxelKRMultipassRender.h"

#include <cmath>
#include <map>

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelRenderKeys.h"
#include "engine/FluxelShaderParameters.h"
#include "engine/FluxelTree.h"
#include "engine/FluxelViewerServices.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRFPClosure.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRTexture.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXSurfacePool.h"

using foundation::Ref;

// What the passes a pass reads gave: colours of constant passes and buffers
// (textures or surfaces) of the others, by texture unit; pool surfaces to
// hand back afterwards.
struct FluxelKRMultipassRender::PassInputs {
  std::map<int64_t, KRRGBA> constants;
  // An entry is either a texture or a surface; textureOfBuffer tells them apart by their runtime
  // type.
  std::map<int64_t, const void*> buffers;
  // Filled as soon as a surface is obtained, so that renderSubtreeInSurfaceFlipped can return it
  // even when gathering stops halfway.
  std::vector<KRSurfaceRef> poolSurfaces;
};

namespace {

KRTextureRef textureOfBuffer(const void* buffer) {
  if (KRRefIsOfType(buffer, KRSurfaceTypeID()))
    return KRSurfaceGetTexture(static_cast<KRSurfaceRef>(const_cast<void*>(buffer)));
  if (KRRefIsOfType(buffer, KRTextureTypeID())) return static_cast<KRTextureRef>(const_cast<void*>(buffer));
  return nullptr;
}

// The texture a providing node hands over, or none (also when it does not provide).
KRTextureRef providedTexture(FluxelNode* node, const foundation::Dictionary& renderInfo) {
  if (!node || !node->canProvideKRTexture()) return nullptr;
  auto* provider = dynamic_cast<FluxelKRTextureProvider*>(node);
  return provider ? provider->krTextureWithRenderInfo(renderInfo) : nullptr;
}

// Rounds outward to whole pixels by moving both edges, not the width. An origin of 0.5 with width
// 10 runs from 0 to ceil(10.5) = 11 and so gives width 11; rounding the width alone would give 10
// and cut off the last column. An empty or negative rectangle becomes the zero rectangle, for
// which renderSizeFromROD answers with the project extent.
KRRect integralRect(FluxelRect r) {
  const double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
  const double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
  if (r.size.width <= 0 || r.size.height <= 0) return KRZeroRect;
  return KRMakeRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

FluxelKRMultipassRender::FluxelKRMultipassRender(orvkit::OVXSurfacePool* pool) : pool_(pool) {}

// The single-pass shader alone is released here. The shaders of a plan are borrowed from its
// passes through cachedShader.
FluxelKRMultipassRender::~FluxelKRMultipassRender() { KRShaderRelease(singlePassShader_); }

Ref<FluxelKRMultipassRender> FluxelKRMultipassRender::createWithSurfacePool(orvkit::OVXSurfacePool* pool) {
  return foundation::make<FluxelKRMultipassRender>(pool);
}

std::string FluxelKRMultipassRender::description() const {
  return foundation::format("<%s: %p -- %s>", className().c_str(), static_cast<const void*>(this),
                            name_.empty() ? "(no name)" : name_.c_str());
}

// Without the keys the next render plans and compiles anew even for an unchanged tree. The old
// single-pass shader stays until renderSinglePassTree replaces it.
void FluxelKRMultipassRender::forceRenderOnNext() {
  plan_.reset();
  planKey_.reset();
  shaderKey_.reset();
}

foundation::Dictionary FluxelKRMultipassRender::renderInfoDict() const {
  foundation::Dictionary info{
      {"outputRect", foundation::Dictionary{{"x", outputRect_.origin.x},
                                            {"y", outputRect_.origin.y},
                                            {"width", outputRect_.size.width},
                                            {"height", outputRect_.size.height}}},
      {"projectExtent", foundation::Dictionary{{"width", projectExtent_.width}, {"height", projectExtent_.height}}}};
  if (context_) info.merge(context_->propertyDictionary());
  return info;
}

// Answers how many rows of the array are in use; the callers pass just those rows to the shader.
int32_t FluxelKRMultipassRender::getShaderParamsArrayOutParamCountForTreeRenderContext(
    std::array<std::array<double, 4>, 32>& params, const FluxelTree& tree,
    const orvkit::OVXRenderContext* context) const {
  return FluxelShaderParameters::fill(params, tree, context, outputRect_);
}

bool FluxelKRMultipassRender::krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(
    FluxelTree* tree, KRSurfaceRef surface, KRRect outputRect, orvkit::OVXRenderContext* context,
    FluxelSideBusDelegate* delegate) {
  // A negative width or height is refused here as well, being below 0.001. This refusal comes
  // before any state is stored and leaves lastRenderingError_ as it was.
  if (!tree || (!tree->rootInput()->isConnected() && !tree->liveOutput()) || !surface ||
      outputRect.size.width < 0.001 || outputRect.size.height < 0.001)
    return false;
  KRPoolRef framePool = KRPoolCreateForThread();
  context_ = context;
  outputSurface_ = surface;
  outputRect_ = outputRect;
  projectExtent_ = KRMakeSize(std::fabs(outputRect.size.width), std::fabs(outputRect.size.height));
  delegate_ = delegate;
  const foundation::Value tag =
      context ? context->objectForProperty(kFluxelRenderProperty_SideBusMonitoredNodeTag) : foundation::Value();
  monitoredNodeTag_ = tag.isNumber() ? tag.integerValue() : 0;
  // A pool supplied by the host is not purged.
  if (poolIsOwn_ && pool_) pool_->purgeAllExceptSize(projectExtent_);

  // Whatever happens, the render's state is forgotten and its pool released.
  struct RenderScope {
    FluxelKRMultipassRender* engine;
    KRPoolRef pool;
    ~RenderScope() {
      // Does the work when a render fails or throws. After a successful render the list is already
      // empty and this call does nothing.
      engine->returnDedicatedSurfaces();
      engine->context_ = nullptr;
      engine->outputSurface_ = nullptr;
      engine->delegate_ = nullptr;
      engine->monitoredNodeTag_ = 0;
      KRPoolRelease(pool);
    }
  } scope{this, framePool};
  // After a successful updatePlan, a null plan_ stands for the single-pass route. If planning
  // fails, nothing is drawn.
  const bool ok = updatePlan(tree) && (plan_ ? renderPlanRoot() : renderSinglePassTree(tree));
  if (!ok) return false;
  returnDedicatedSurfaces();
  KRSurfaceFlush(surface);
  // Reset on success alone, so after a failure the code set by the failing step stays readable.
  lastRenderingError_ = kFluxelRenderError_None;
  return true;
}

bool FluxelKRMultipassRender::updatePlan(FluxelTree* tree) {
  // The revision alone would not do: two trees can both be at revision 3, and the serial number
  // keeps (7, 3) apart from (8, 3).
  const std::pair<uint64_t, uint32_t> key{tree->serialNumber(), uint32_t(tree->revisionID())};
  // An unchanged tree keeps its plan (or its single pass); one without a plan
  // is asked again whether it now needs buffered rendering.
  if (planKey_ == key && (plan_ || !tree->needsBufferedRendering())) return true;
  const bool buffered = tree->needsBufferedRendering();
  // The old plan goes before the new one is built. If building fails, neither plan nor key is
  // left, and the next render tries again.
  plan_.reset();
  int32_t error = 0;
  if (buffered)
    plan_ = FluxelMultipassTree::multipassTreeFromTreeMaxFragProgInstructionsErrorPtr(tree, kMaxFragProgInstructions,
                                                                                      &error);
  lastRenderingError_ = error;
  if (error) {
    foundation::logMessage("*** error creating multipass tree: %i", int(error));
    planKey_.reset();
    return false;
  }
  planKey_ = key;
  // Makes renderSinglePassTree compile again, should the new state of the tree need no plan.
  shaderKey_.reset();
  return true;
}

bool FluxelKRMultipassRender::renderSinglePassTree(FluxelTree* tree) {
  const std::pair<uint64_t, uint32_t> key{tree->serialNumber(), uint32_t(tree->revisionID())};
  if (shaderKey_ != key) {
    KRShaderRelease(singlePassShader_);
    // Cleared first, so that an empty program or a failed compilation leaves no shader of the
    // previous tree behind; both then end as ProgramRejected below.
    singlePassShader_ = nullptr;
    const std::string program = tree->arbFragProgRepresentation();
    if (!program.empty()) {
      KRError err{};
      singlePassShader_ = KRShaderCreateWithString(program.c_str(), program.size(), kKRShaderFormat_ARBFragmentProgram,
                                                   0, &err);
      // Counts attempts, including those that failed.
      ++compileCount_;
      if (!singlePassShader_)
        foundation::logMessage("** %s failed to create shader: error %s",
                               "-[FluxelKRMultipassRender _renderSinglePassTree:]",
                               err.description ? err.description : "");
      KRErrorClear(&err);
    }
    shaderKey_ = key;  // a rejected program is not compiled again before the tree changes
  }
  if (!singlePassShader_) {
    lastRenderingError_ = kFluxelRenderError_ProgramRejected;
    return false;
  }
  std::array<std::array<double, 4>, 32> params;
  const int32_t count = getShaderParamsArrayOutParamCountForTreeRenderContext(params, *tree, context_);
  for (int32_t i = 0; i < count; ++i)
    KRShaderSetParameter(singlePassShader_, i, params[i][0], params[i][1], params[i][2], params[i][3]);
  KRTextureArrayRef textures = context_ ? context_->createKRTextureArray() : nullptr;
  if (!textures) {
    // Without textures from a context, the draw still gets an array with all units, each of them
    // empty.
    KRTextureRef none[kKRTextureUnitCount] = {};
    textures = KRTextureArrayCreateWithTexturesAndCount(none, kKRTextureUnitCount);
  }
  setSampling(textures, outputSurface_, false);
  const bool drawn = drawQuad(outputSurface_, singlePassShader_, textures);
  KRTextureArrayRelease(textures);
  return drawn;
}

bool FluxelKRMultipassRender::renderPlanRoot() {
  // A root node that hands over a finished texture needs no passes; the texture is copied to the
  // output. If it hands over none, the plan is rendered as usual.
  if (KRTextureRef texture = providedTexture(plan_->rootNode(), renderInfoDict()))
    return KRSurfaceCopyTexture(outputSurface_, texture, nullptr);
  // The null surface marks the root pass, and renderBufferedPass depends on it to choose where to
  // draw.
  return renderSubtreeInSurfaceFlipped(plan_.get(), nullptr, false);
}

bool FluxelKRMultipassRender::renderSubtreeInSurfaceFlipped(FluxelMultipassTree* pass, KRSurfaceRef surface, bool) {
  if (!pass) return false;
  // A program pass gets the resolved target, while a buffered pass gets the raw argument: null
  // tells it that it renders the root and may have to go through a pool surface.
  KRSurfaceRef target = surface ? surface : outputSurface_;
  PassInputs inputs;
  bool ok = gatherPassInputs(pass, inputs);
  if (ok)
    ok = pass->needsBufferedRendering() ? renderBufferedPass(pass, surface, inputs)
                                        : renderProgramPass(pass, target, inputs);
  // Comes after the draw, since the pass reads these surfaces while drawing, and also runs when
  // gathering or drawing failed.
  returnSurfacesToPool(inputs.poolSurfaces);
  return ok;
}

// Renders, evaluates or fetches what each source node of the pass stands for and files it under
// the source's texture unit. A missing surface or a failed sub-pass ends the whole render; a
// source without a represented tree is skipped.
bool FluxelKRMultipassRender::gatherPassInputs(FluxelMultipassTree* pass, PassInputs& inputs) {
  const foundation::Dictionary info = renderInfoDict();
  for (FluxelMultipassSourceNode* source : pass->multipassSourceNodes()) {
    const int64_t unit = source->currentTextureUnit();
    FluxelMultipassTree* represented = source->representedTree();
    if (!represented) continue;
    if (represented->canBeRepresentedAsClosure()) {
      const KRRGBA color = evaluateClosurePass(represented);
      inputs.constants[unit] = color;
      // A program pass never looks at inputs.constants, so the source node is the way the colour
      // reaches it. It has to be set before renderProgramPass fills the shader parameters.
      source->setRGBAValue(color);
      continue;
    }
    FluxelNode* root = represented->rootNode();
    if (root && root->canProvideKRTexture()) {
      // No texture is not a failure: the unit stays out of the map, and a program pass then takes
      // the context's texture of that unit.
      if (KRTextureRef texture = providedTexture(root, info)) inputs.buffers[unit] = texture;
      continue;
    }
    const KRRect region = integralRect(represented->regionOfDefinitionForRenderInfo(info));
    KRSurfaceRef surface = nullptr;
    bool alreadyRendered = false;
    // A pass with a subtree reference count above zero, or whose root asks for it, gets a surface
    // kept for the whole render. The first reader renders it, and later readers find
    // alreadyRendered set and reuse the picture.
    if (represented->subtreeRefCount() > 0 || (root && root->wantsDedicatedRenderingSurface())) {
      surface = getDedicatedMultipassSurfaceForSubtree(represented, region, &alreadyRendered);
    } else {
      surface = getMultipassSurfaceWithSize(renderSizeFromROD(region));
      // Dedicated surfaces are left out of this list; returnDedicatedSurfaces hands them back at
      // the end.
      if (surface) inputs.poolSurfaces.push_back(surface);
    }
    if (!surface) {
      lastRenderingError_ = kFluxelRenderError_NoSurface;
      return false;
    }
    if (!alreadyRendered) {
      KRSurfaceSetImagePlaneRegion(surface, region);
      const bool rendered = renderSubtreeInSurfaceFlipped(represented, surface, false);
      // The region is meant for this pass alone, so it is cleared before the result is looked at.
      // Otherwise a surface could go back to the pool, or on to its reader, with the region still
      // set.
      KRSurfaceSetImagePlaneRegion(surface, KRZeroRect);
      if (!rendered) return false;
    }
    inputs.buffers[unit] = surface;
  }
  return true;
}

// Works out a constant pass on the CPU, without a surface. Text of four characters or fewer, text
// that makes no closure and a failed execution all give KRZeroRGBA, so the caller gets a colour in
// each case and no error.
KRRGBA FluxelKRMultipassRender::evaluateClosurePass(FluxelMultipassTree* pass) const {
  const std::string text = pass->fpClosureRepresentation();
  KRRGBA color = KRZeroRGBA;
  if (text.size() <= 4) return color;
  KRFPClosureRef closure = KRFPClosureCreateWithString(text.c_str(), text.size());
  if (!closure) return color;
  KRFPClosureContextRef values = context_ ? context_->createKRFPClosureContext() : KRFPClosureContextCreate();
  // The colour is reset on failure, because execution may already have written part of it.
  if (!KRFPClosureExecuteWithContext(closure, &color, values, 0)) color = KRZeroRGBA;
  KRFPClosureContextDestroy(values);
  KRFPClosureDestroy(closure);
  return color;
}

bool FluxelKRMultipassRender::renderProgramPass(FluxelMultipassTree* pass, KRSurfaceRef target,
                                                const PassInputs& inputs) {
  // Borrowed from the pass, so it isn't released here.
  KRShaderRef shader = pass->cachedShader();
  if (!shader) {
    lastRenderingError_ = kFluxelRenderError_ProgramRejected;
    return false;
  }
  std::array<std::array<double, 4>, 32> params;
  const int32_t count = getShaderParamsArrayOutParamCountForTreeRenderContext(params, *pass, context_);
  for (int32_t i = 0; i < count; ++i)
    KRShaderSetParameter(shader, i, params[i][0], params[i][1], params[i][2], params[i][3]);
  KRTextureRef units[kKRTextureUnitCount] = {};
  for (int u = 0; u < kKRTextureUnitCount; ++u) {
    auto it = inputs.buffers.find(u);
    // Results of sub-passes take precedence over the context's textures. With a surface filed
    // under unit 1 and nothing under unit 0, unit 1 reads that surface and unit 0 reads the
    // context's texture 0.
    units[u] = it != inputs.buffers.end() ? textureOfBuffer(it->second)
                                          : (context_ ? context_->krTextureAtIndex(u) : nullptr);
  }
  KRTextureArrayRef textures = KRTextureArrayCreateWithTexturesAndCount(units, kKRTextureUnitCount);
  // A pass that uses texture coordinates may sample between pixels even when the sizes match, so
  // it gets linear sampling throughout.
  setSampling(textures, target, pass->usesTexCoords());
  const bool drawn = drawQuad(target, shader, textures);
  KRTextureArrayRelease(textures);
  KRSurfaceFlush(target);
  return drawn;
}

// Lets the pass's root node draw itself through a surface requester. The inputs must already be
// gathered, and a null target stands for the root pass, whose picture has to end up in
// outputSurface_.
bool FluxelKRMultipassRender::renderBufferedPass(FluxelMultipassTree* pass, KRSurfaceRef target,
                                                 const PassInputs& inputs) {
  FOUNDATION_ASSERT(pass->rootInput()->isConnected(), "subtree has buffered rendering nodes, but root input isn't connected");
  FluxelNode* node = pass->rootNode();
  FOUNDATION_ASSERT(node->needsBufferedRendering(),
                    "subtree is marked for buffered rendering, but root connected node isn't (%p, %s, %s)",
                    static_cast<const void*>(pass), pass->name().c_str(), node->name().c_str());
  const KRRect region = integralRect(node->regionOfDefinitionForRenderInfo(renderInfoDict()));
  // The root pass draws straight into the host's surface when it has the
  // pass's size and no input reads its texture; otherwise into a pool surface
  // that is then copied over (a surface cannot sample its own texture).
  if (!target && outputSurface_ && KRSizeEqualToSize(KRSurfaceGetSize(outputSurface_), renderSizeFromROD(region)) &&
      !outputIsSampledBy(inputs))
    target = outputSurface_;
  KRSurfaceRef own = target ? nullptr : getMultipassSurfaceWithSize(renderSizeFromROD(region));
  if (!target && !own) {
    lastRenderingError_ = kFluxelRenderError_NoSurface;
    return false;
  }
  createPoolIfNeeded();
  Ref<FluxelKRSurfaceRequester> requester =
      foundation::make<FluxelKRSurfaceRequester>(target ? target : own, pool_.get(), pass);
  FluxelKRSurfaceRequester::ConstantInputs constants(inputs.constants.begin(), inputs.constants.end());
  FluxelKRSurfaceRequester::SourceBuffers buffers(inputs.buffers.begin(), inputs.buffers.end());
  const std::vector<FluxelInput*> nodeInputs = node->inputsIncludingParameters();
  // A node with several inputs looks its sources up by input index, not by texture unit. If its
  // input 2 is connected to the source of unit 0, the buffer filed under 0 moves to 2. The maps
  // are emptied first, since an entry left under its unit number would show up at the wrong input.
  // With a single input they are passed on as gathered.
  if (nodeInputs.size() > 1) {  // by texture unit -> by the node's input index
    constants.clear();
    buffers.clear();
    for (size_t i = 0; i < nodeInputs.size(); ++i) {
      auto* source = dynamic_cast<FluxelMultipassSourceNode*>(nodeInputs[i]->connectedNode());
      if (!source) continue;
      const int64_t unit = source->currentTextureUnit();
      // An input whose unit has neither a colour nor a buffer gets no entry.
      if (auto c = inputs.constants.find(unit); c != inputs.constants.end()) constants[int64_t(i)] = c->second;
      else if (auto b = inputs.buffers.find(unit); b != inputs.buffers.end()) buffers[int64_t(i)] = b->second;
    }
  }
  requester->setSourceClosureResults(std::move(constants));
  requester->setSourceBuffers(std::move(buffers));
  requester->setRenderContext(context_);
  requester->setProjectExtent(projectExtent_);
  std::vector<std::string> keys{kFluxelRenderDataKey_ScriptReturn};
  // The script's return value is requested for each buffered node, monitoring data just for the
  // node whose tag the context named.
  if (node->tag() == monitoredNodeTag_) keys.emplace_back(kFluxelRenderDataKey_SideBusMonitoring);
  deliverSideBusData(requester->renderNodeWithAcceptedSideBusKeys(node, keys), node);
  // Surfaces the node requested are finished with once it has rendered, and they go back whether
  // or not it failed.
  returnSurfacesToPool(requester->surfacesRequestedDuringRendering());
  const bool failed = requester->renderingFailed();
  if (own) {
    // A failed node cleared its output: the host gets that, not an older picture.
    KRSurfaceCopyTexture(outputSurface_, KRSurfaceGetTexture(own), nullptr);
    returnSurfacesToPool({own});
  }
  // Looked at after the copy and the returns, so a failing node leaves no pool surface behind.
  if (failed) {
    foundation::logMessage("** buffered node '%s' failed to render (%i: %s)", node->name().c_str(),
                           int(requester->renderingFailureCode()), requester->renderingFailureMessage().c_str());
    lastRenderingError_ = kFluxelRenderError_BufferedNodeFailed;
    return false;
  }
  return true;
}

bool FluxelKRMultipassRender::outputIsSampledBy(const PassInputs& inputs) const {
  KRTextureRef output = KRSurfaceGetTexture(outputSurface_);
  for (const auto& [unit, texture] : inputs.buffers)
    if (texture == output) return true;
  // The context is handed to the requester too, so a node could read the output through one of the
  // context's textures.
  if (context_)
    for (int u = 0; u < kKRTextureUnitCount; ++u)
      if (context_->krTextureAtIndex(u) == output) return true;
  return false;
}

void FluxelKRMultipassRender::deliverSideBusData(const std::optional<foundation::Dictionary>& data, FluxelNode* node) {
  // Empty data is dropped, and so is data without a delegate; the delegate is known only during a
  // render.
  if (data && !data->empty() && delegate_) delegate_->rendererDidReceiveSideBusDataForNode(this, *data, node);
}

bool FluxelKRMultipassRender::drawQuad(KRSurfaceRef target, KRShaderRef shader, KRTextureArrayRef textures) const {
  KRVertexXYUV quad[4];
  // The quad spans the render's output rectangle for each pass, intermediate ones included, and
  // carries texture coordinates over the unit rectangle. It doesn't follow the target's size.
  KRSetQuadVerticesXYUV(quad, outputRect_, KRUnitRect);
  KRDrawContextRef draw = KRDrawContextCreate();
  KRDrawContextSetTextureArray(draw, textures);
  KRDrawContextSetShader(draw, shader);
  // The pass overwrites the target instead of blending, which matters because a pool surface can
  // still hold an earlier picture.
  KRDrawContextSetFlags(draw, kKRDrawFlag_ReplaceContents);
  const bool drawn = KRSurfaceDrawPrimitive(target, kKRPrimitive_Quads, quad, 4, 0, draw);
  KRDrawContextRelease(draw);
  return drawn;
}

void FluxelKRMultipassRender::setSampling(KRTextureArrayRef textures, KRSurfaceRef target, bool allLinear) const {
  const KRSize targetSize = KRSurfaceGetSize(target);
  for (int u = 0; u < kKRTextureUnitCount; ++u) {
    KRTextureRef texture = KRTextureArrayAt(textures, u);
    if (!texture) continue;
    // A texture of the target's size maps pixel to pixel and stays sharp with nearest sampling.
    // For a 640 by 480 target, a 640 by 480 texture gets nearest and a 320 by 240 one linear; a
    // difference in one dimension is enough.
    const bool linear = allLinear || !KRSizeEqualToSize(KRTextureGetSize(texture), targetSize);
    KRTextureArraySetSamplingAt(textures, u, linear ? kKRSamplingLinear : kKRSamplingNearest);
  }
}

// ----- surfaces

void FluxelKRMultipassRender::createPoolIfNeeded() {
  if (pool_) return;
  pool_ = foundation::make<orvkit::OVXSurfacePool>();
  // Set for a pool made here, which allows the render call to purge it.
  poolIsOwn_ = true;
}

KRSurfaceRef FluxelKRMultipassRender::getMultipassSurfaceWithSize(KRSize size) {
  createPoolIfNeeded();
  // Sizes from renderSizeFromROD are whole for a real region, but the project extent and a node's
  // own surface size can have fractions: 255.6 becomes 256.
  return pool_->surfaceWithSize(KRMakeSize(std::round(size.width), std::round(size.height)));
}

KRSize FluxelKRMultipassRender::renderSizeFromROD(KRRect region) const {
  if (region.size.width > 0 && region.size.height > 0)
    return KRMakeSize(std::ceil(region.size.width), std::ceil(region.size.height));
  return projectExtent_;
}

KRSurfaceRef FluxelKRMultipassRender::getDedicatedMultipassSurfaceForSubtree(FluxelMultipassTree* pass, KRRect region,
                                                                            bool* alreadyRequested) {
  // Entries are found by the address of the pass. They must not outlive the render, since a new
  // plan could place another pass at the same address.
  for (auto& [owner, surface] : dedicatedSurfaces_)
    if (owner == pass) {
      if (alreadyRequested) *alreadyRequested = true;
      return surface;
    }
  if (alreadyRequested) *alreadyRequested = false;
  FluxelNode* root = pass->rootNode();
  const FluxelSize wanted = root ? root->renderingSurfaceSize() : FluxelSize{};
  // The node's own size counts only if both sides are at least 1; a wish of 512 by 0 falls back to
  // the region's size.
  const KRSize size = wanted.width >= 1.0 && wanted.height >= 1.0 ? KRMakeSize(wanted.width, wanted.height)
                                                                  : renderSizeFromROD(region);
  KRSurfaceRef surface = getMultipassSurfaceWithSize(size);
  // A surface that could not be had is not recorded; the caller sees null and reports NoSurface.
  if (surface) dedicatedSurfaces_.emplace_back(pass, surface);
  return surface;
}

void FluxelKRMultipassRender::returnSurfacesToPool(const std::vector<KRSurfaceRef>& surfaces) {
  if (!pool_) return;
  for (KRSurfaceRef surface : surfaces) {
    bool dedicated = false;
    for (auto& entry : dedicatedSurfaces_) dedicated = dedicated || entry.second == surface;
    // A dedicated surface is passed over even when it is in the list. Back in the pool it could be
    // handed out and overwritten while later passes still have to read it.
    if (surface && !dedicated) pool_->returnSurfaceToPool(surface);
  }
}

void FluxelKRMultipassRender::returnDedicatedSurfaces() {
  // The list is taken over before the surfaces go back, so a second call in the same render finds
  // it empty and returns no surface twice.
  std::vector<std::pair<const FluxelMultipassTree*, KRSurfaceRef>> dedicated = std::move(dedicatedSurfaces_);
  dedicatedSurfaces_.clear();
  if (pool_)
    for (auto& entry : dedicated) pool_->returnSurfaceToPool(entry.second);
}
