// FluxelKRSurfaceRequester: the render session a buffered node gets for one
// call of doBufferedKRRendering.
//
// Made by the render engine for one buffered pass: it tells the node its
// output surface and rectangle, its inputs (pass results as textures,
// constant passes as colours, host images through the render context),
// hands out scratch surfaces from the engine's pool (returned right after the
// call: never keep them), and carries the side bus. The node publishes side
// data with setRenderSideBusObjectForKey under one of the keys offered for
// this call only (acceptedRenderSideBusKeys); other keys are refused.
//
// Input indexes count the node's inputs first, then the inputs of its
// parameters in parameter order (FluxelNode::inputsIncludingParameters).
// Used by one thread, the rendering thread. Holds nothing of the engine's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/kiron/KRPlatform.h"
#include "platform/kiron/KRSurface.h"

class FluxelMultipassTree;
class FluxelNode;

namespace orvkit {
class OVXRenderContext;
class OVXSurfacePool;
}  // namespace orvkit

class FluxelKRSurfaceRequester : public foundation::Object {
 public:
  // A source buffer: a texture or a surface of the imaging layer.
  using SourceBuffers = std::map<int64_t, const void*>;
  using ConstantInputs = std::map<int64_t, KRRGBA>;

  // `initWithSurface:surfacePool:subtree:`; none of the three is held.
  FluxelKRSurfaceRequester(KRSurfaceRef surface, orvkit::OVXSurfacePool* pool, FluxelMultipassTree* subtree);
  ~FluxelKRSurfaceRequester() override;
  std::string className() const override { return "FluxelKRSurfaceRequester"; }

  // ----- set up by the engine
  void setSourceBuffers(SourceBuffers buffers) { sourceBuffers_ = std::move(buffers); }
  void setSourceClosureResults(ConstantInputs constants) { constants_ = std::move(constants); }
  void setRenderContext(orvkit::OVXRenderContext* context) { context_ = context; }
  void setProjectExtent(KRSize extent) { projectExtent_ = extent; }
  // Calls the node's doBufferedKRRendering with `keys` on offer; the side data
  // it published, or none when no key was offered.
  std::optional<foundation::Dictionary> renderNodeWithAcceptedSideBusKeys(FluxelNode* node,
                                                                          const std::vector<std::string>& keys);
  // Every scratch surface handed out, for return to the pool.
  const std::vector<KRSurfaceRef>& surfacesRequestedDuringRendering() const { return requested_; }

  // ----- for the node
  KRSurfaceRef outputKRSurface() const { return surface_; }
  // (0, 0, the surface's size), or (0, 0, the project extent) without a surface.
  KRRect outputRenderRect() const;
  // The pass result of the input, or the host image upstream of it; none.
  KRTextureRef inputKRTextureAtIndex(int64_t index) const;
  // YES when the input is a constant; its colour goes through `color` (may be null).
  bool getConstantRGBAValueForInputAtIndex(KRRGBA* color, int64_t index) const;
  KRSurfaceRef getTemporaryKRSurface();
  KRSurfaceRef getTemporaryKRSurfaceWithSize(double width, double height);
  orvkit::OVXSurfacePool* surfacePool() const { return pool_; }
  KRSize projectExtent() const { return projectExtent_; }
  orvkit::OVXRenderContext* ovxRenderContext() const { return context_; }
  foundation::Dictionary renderSessionProperties() const;
  // "subsamplingV" when above 0; 1.0 otherwise (logged when present but not positive).
  double verticalSubsampling() const;
  // The keys on offer in the current call; none outside a call.
  const std::optional<std::vector<std::string>>& acceptedRenderSideBusKeys() const { return acceptedKeys_; }
  void setRenderSideBusObjectForKey(foundation::Value object, const std::string& key);
  // Additional outputs by channel name; the requester holds them. None removes.
  void setExtraOutputSurfaceForChannelNamed(KRSurfaceRef surface, const std::optional<std::string>& name);
  KRSurfaceRef outputKRSurfaceForChannelNamed(const std::string& name) const;
  const KRNativeGLContext* sharedCGLContext() const;
  // The node's render failed (its output holds nothing usable): the engine
  // then fails the pass instead of answering success. The first report wins.
  void setRenderingFailed(int32_t code, const std::string& message);
  bool renderingFailed() const { return failed_; }
  int32_t renderingFailureCode() const { return failureCode_; }
  const std::string& renderingFailureMessage() const { return failureMessage_; }

 private:
  KRTextureRef hostTextureUpstreamOfInput(int64_t index) const;

  FluxelMultipassTree* subtree_;
  orvkit::OVXSurfacePool* pool_;
  KRSurfaceRef surface_;
  orvkit::OVXRenderContext* context_ = nullptr;
  SourceBuffers sourceBuffers_;
  ConstantInputs constants_;
  KRSize projectExtent_{0, 0};
  std::optional<std::vector<std::string>> acceptedKeys_;
  std::optional<foundation::Dictionary> sideBusResults_;
  std::vector<KRSurfaceRef> requested_;
  std::map<std::string, KRSurfaceRef> extraChannels_;
  bool failed_ = false;
  int32_t failureCode_ = 0;
  std::string failureMessage_;
};
