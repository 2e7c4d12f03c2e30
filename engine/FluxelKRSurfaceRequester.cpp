/*
 * Runs one buffered node against a set of prepared inputs and gathers what it produces. The engine
 * loads buffers, constants, context and extent through the setters, then calls
 * renderNodeWithAcceptedSideBusKeys, which hands this object to the node; the node calls back for
 * its inputs, scratch surfaces and side bus. Failure state and side bus are reset for each such
 * call, while the scratch list and the extra channels keep growing until the requester goes away.
 * After the call the engine reads the failure report and the scratch list.
 */
#include "engine/FluxelKRSurfaceRequester.h"

#include <algorithm>

#include "engine/FluxelInput.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelRenderKeys.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/Log.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXSurfacePool.h"

FluxelKRSurfaceRequester::FluxelKRSurfaceRequester(KRSurfaceRef surface, orvkit::OVXSurfacePool* pool,
                                                   FluxelMultipassTree* subtree)
    : subtree_(subtree), pool_(pool), surface_(surface) {}

FluxelKRSurfaceRequester::~FluxelKRSurfaceRequester() {
  // Only the extra channel surfaces were retained here, so only they are released; the output
  // surface, pool and subtree are borrowed.
  for (auto& [name, surface] : extraChannels_) KRSurfaceRelease(surface);
}

std::optional<foundation::Dictionary> FluxelKRSurfaceRequester::renderNodeWithAcceptedSideBusKeys(
    FluxelNode* node, const std::vector<std::string>& keys) {
  acceptedKeys_ = keys;
  failed_ = false;
  failureCode_ = 0;
  failureMessage_.clear();
  sideBusResults_.reset();
  // With no keys the result stays none; with keys on offer but nothing published it is an empty
  // dictionary.
  if (!keys.empty()) sideBusResults_.emplace();
  if (node) node->doBufferedKRRendering(this);
  // Moving out of an optional leaves it engaged, so the reset that follows is what makes a late
  // publish, after the call, be refused.
  std::optional<foundation::Dictionary> results = std::move(sideBusResults_);
  sideBusResults_.reset();
  acceptedKeys_.reset();
  return results;
}

void FluxelKRSurfaceRequester::setRenderingFailed(int32_t code, const std::string& message) {
  // Later reports are dropped, so code and message describe the first cause until the next render
  // call clears them.
  if (failed_) return;
  failed_ = true;
  failureCode_ = code;
  failureMessage_ = message;
}

KRRect FluxelKRSurfaceRequester::outputRenderRect() const {
  if (surface_) {
    const KRSize size = KRSurfaceGetSize(surface_);
    return KRMakeRect(0, 0, size.width, size.height);
  }
  return KRMakeRect(0, 0, projectExtent_.width, projectExtent_.height);
}

KRTextureRef FluxelKRSurfaceRequester::inputKRTextureAtIndex(int64_t index) const {
  // A buffer set for the input takes precedence; the host image is looked up only when the map has
  // no entry.
  auto it = sourceBuffers_.find(index);
  if (it == sourceBuffers_.end()) return hostTextureUpstreamOfInput(index);
  const void* buffer = it->second;
  // The map holds untyped pointers, so the runtime type decides the cast: a texture is returned as
  // it is, a surface through its texture.
  if (KRRefIsOfType(buffer, KRTextureTypeID())) return static_cast<KRTextureRef>(const_cast<void*>(buffer));
  if (KRRefIsOfType(buffer, KRSurfaceTypeID()))
    return KRSurfaceGetTexture(static_cast<KRSurfaceRef>(const_cast<void*>(buffer)));
  foundation::logMessage(" ** %s: unknown object for index %i (%p)", "-[FluxelKRSurfaceRequester inputKRTextureAtIndex:]",
                         int(index), buffer);
  return nullptr;
}

KRTextureRef FluxelKRSurfaceRequester::hostTextureUpstreamOfInput(int64_t index) const {
  FluxelNode* root = subtree_ ? subtree_->rootNode() : nullptr;
  if (!root || !context_) return nullptr;
  const std::vector<FluxelInput*> inputs = root->inputsIncludingParameters();
  if (index < 0 || size_t(index) >= inputs.size()) return nullptr;
  FluxelNode* node = inputs[size_t(index)]->connectedNode();
  // Follows the first input of each node upwards, so an image behind a chain of filters is still
  // found. A node without inputs, or an open connection, ends the walk with none. Pass-result
  // nodes are texture sources too, so the walk stops at them and the test below turns them away.
  while (node && !dynamic_cast<FluxelTextureSourceNode*>(node))
    node = node->inputCount() > 0 ? node->inputs()[0]->connectedNode() : nullptr;
  // A pass result is never a host image: without its buffer it has no texture.
  if (!node || dynamic_cast<FluxelMultipassSourceNode*>(node)) return nullptr;
  // Source images count from 1 and texture units from 0: image 3 is unit 2, and image 0 gives -1,
  // hence no texture.
  const int32_t unit = static_cast<FluxelTextureSourceNode*>(node)->indexOfSourceImage() - 1;
  return unit < 0 ? nullptr : context_->krTextureAtIndex(unit);
}

bool FluxelKRSurfaceRequester::getConstantRGBAValueForInputAtIndex(KRRGBA* color, int64_t index) const {
  auto it = constants_.find(index);
  // The caller's colour is left untouched when the input is not a constant.
  if (it == constants_.end()) return false;
  if (color) *color = it->second;
  return true;
}

KRSurfaceRef FluxelKRSurfaceRequester::getTemporaryKRSurface() {
  return getTemporaryKRSurfaceWithSize(projectExtent_.width, projectExtent_.height);
}

KRSurfaceRef FluxelKRSurfaceRequester::getTemporaryKRSurfaceWithSize(double width, double height) {
  if (!pool_) return nullptr;
  KRSurfaceRef surface = pool_->surfaceWithSize(KRMakeSize(width, height));
  // Recorded so that the engine can return it to the pool after the call; a failed request adds
  // nothing.
  if (surface) requested_.push_back(surface);
  return surface;
}

foundation::Dictionary FluxelKRSurfaceRequester::renderSessionProperties() const {
  return context_ ? context_->propertyDictionary() : foundation::Dictionary();
}

double FluxelKRSurfaceRequester::verticalSubsampling() const {
  if (!context_) return 1.0;
  const foundation::Value value = context_->objectForProperty(kFluxelRenderProperty_SubsamplingV);
  // An absent property is normal and gives 1.0 silently. A value that is not a number is taken as
  // 0 and so ends in the logged fallback.
  if (value.isNull()) return 1.0;
  const double subsampling = value.isNumber() ? value.doubleValue() : 0.0;
  if (subsampling > 0) return subsampling;
  foundation::logMessage("** fluxelmultipassrender warning: render session V subsampling is zero");
  return 1.0;
}

void FluxelKRSurfaceRequester::setRenderSideBusObjectForKey(foundation::Value object, const std::string& key) {
  // Both optionals are engaged only while a call with keys is running, so publishing outside it is
  // refused like an unknown key.
  const bool accepted = acceptedKeys_ && sideBusResults_ &&
                        std::find(acceptedKeys_->begin(), acceptedKeys_->end(), key) != acceptedKeys_->end();
  if (!accepted) {
    foundation::logMessage("** %s: invalid key: %s", "-[FluxelKRSurfaceRequester setRenderSideBusObject:forKey:]",
                           key.c_str());
    return;
  }
  sideBusResults_->set(key, std::move(object));
}

void FluxelKRSurfaceRequester::setExtraOutputSurfaceForChannelNamed(KRSurfaceRef surface,
                                                                    const std::optional<std::string>& name) {
  if (!name) return;
  auto it = extraChannels_.find(*name);
  if (it != extraChannels_.end()) {
    // Setting the same surface again must return before the release below, which could drop its
    // last reference.
    if (it->second == surface) return;
    KRSurfaceRelease(it->second);
    extraChannels_.erase(it);
  }
  // This retain is balanced by the release on replacement, on removal with a null surface, or in
  // the destructor.
  if (surface) extraChannels_[*name] = KRSurfaceRetain(surface);
}

KRSurfaceRef FluxelKRSurfaceRequester::outputKRSurfaceForChannelNamed(const std::string& name) const {
  auto it = extraChannels_.find(name);
  return it == extraChannels_.end() ? nullptr : it->second;
}

const KRNativeGLContext* FluxelKRSurfaceRequester::sharedCGLContext() const {
  return KRPlatformSharedNativeGraphicsContext();
}
