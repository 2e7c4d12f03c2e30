// FluxelKRMultipassRender: renders one effect tree into a surface of the
// imaging layer.
//
// Two roads. A tree without buffered nodes is drawn as one quad through one
// shader compiled from the tree's program. A tree with buffered nodes is
// planned into passes (FluxelPassPlanner, limit 2000) and rendered depth
// first: constant passes are evaluated on the CPU (KRFPClosure), texture
// providers hand over their texture, program passes draw their cached shader,
// buffered passes render themselves through a FluxelKRSurfaceRequester, and
// every pass result lives in a pooled surface (a shared pass in a dedicated
// one, rendered once per render). Side data that buffered nodes publish goes
// to the side-bus delegate on the rendering thread.
//
// The plan and the single-pass shader are kept between renders and made anew
// when the tree (by serial number) or its revision changes, or after
// forceRenderOnNext. One render at a time, not re-entrant; clients hold the
// imaging layer's GPU access lock of the calling thread around a render.
//
// renderInfoDict shapes: "outputRect" is {"x", "y", "width", "height"} and
// "projectExtent" {"width", "height"}, numbers; the render context's
// properties follow.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTextureArray.h"

class FluxelMultipassTree;
class FluxelNode;
class FluxelSideBusDelegate;
class FluxelTree;

namespace orvkit {
class OVXRenderContext;
class OVXSurfacePool;
}  // namespace orvkit

// Codes of lastRenderingError.
enum : int32_t {
  kFluxelRenderError_None = 0,
  kFluxelRenderError_InstructionLimit = 1,  // a pass cannot be brought within the instruction limit
  kFluxelRenderError_TextureUnits = 2,      // a pass needs too many texture units
  kFluxelRenderError_ProgramRejected = 3,   // a program was empty or did not compile
  kFluxelRenderError_NoSurface = 4,         // no surface could be had for a pass
  kFluxelRenderError_BufferedNodeFailed = 5  // a buffered node reported that its render failed
};

class FluxelKRMultipassRender : public foundation::Object {
 public:
  static constexpr int32_t kMaxFragProgInstructions = 2000;

  // `initWithSurfacePool:`: the pool is held; without one the engine makes
  // its own on first need (and purges it to the current size at each render).
  explicit FluxelKRMultipassRender(orvkit::OVXSurfacePool* pool = nullptr);
  ~FluxelKRMultipassRender() override;
  static foundation::Ref<FluxelKRMultipassRender> createWithSurfacePool(orvkit::OVXSurfacePool* pool);

  std::string className() const override { return "FluxelKRMultipassRender"; }
  // "<FluxelKRMultipassRender: 0x... -- name>", "(no name)" without one.
  std::string description() const override;
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& name() const { return name_; }

  // YES when the tree was drawn into the surface over `outputRect`. NO at once
  // (nothing changed) for no tree, an unconnected tree without live output,
  // no surface, or a rectangle narrower or lower than 0.001; NO after a
  // planning error or a program that does not compile (lastRenderingError).
  bool krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(FluxelTree* tree, KRSurfaceRef surface,
                                                                   KRRect outputRect,
                                                                   orvkit::OVXRenderContext* context,
                                                                   FluxelSideBusDelegate* delegate);
  // The next render plans and compiles anew.
  void forceRenderOnNext();
  // 0 after a successful render, else a kFluxelRenderError_ code.
  int32_t lastRenderingError() const { return lastRenderingError_; }
  foundation::Dictionary renderInfoDict() const;

  // Program parameters of `tree` for the current render (see FluxelShaderParameters).
  int32_t getShaderParamsArrayOutParamCountForTreeRenderContext(std::array<std::array<double, 4>, 32>& params,
                                                               const FluxelTree& tree,
                                                               const orvkit::OVXRenderContext* context) const;
  // Renders `pass` (and first what it reads) into `surface`, none meaning the
  // render's output surface. `flipped` is not used.
  bool renderSubtreeInSurfaceFlipped(FluxelMultipassTree* pass, KRSurfaceRef surface, bool flipped);

  // ----- what the engine keeps (tests and benchmarks)
  FluxelMultipassTree* currentPlan() const { return plan_.get(); }
  orvkit::OVXSurfacePool* surfacePool() const { return pool_.get(); }
  // Single-pass programs compiled by this engine so far.
  uint64_t singlePassCompileCount() const { return compileCount_; }

 private:
  struct PassInputs;

  bool updatePlan(FluxelTree* tree);
  bool renderSinglePassTree(FluxelTree* tree);
  bool renderPlanRoot();
  bool gatherPassInputs(FluxelMultipassTree* pass, PassInputs& inputs);
  bool renderProgramPass(FluxelMultipassTree* pass, KRSurfaceRef target, const PassInputs& inputs);
  bool renderBufferedPass(FluxelMultipassTree* pass, KRSurfaceRef target, const PassInputs& inputs);
  bool outputIsSampledBy(const PassInputs& inputs) const;
  void deliverSideBusData(const std::optional<foundation::Dictionary>& data, FluxelNode* node);
  KRRGBA evaluateClosurePass(FluxelMultipassTree* pass) const;
  bool drawQuad(KRSurfaceRef target, KRShaderRef shader, KRTextureArrayRef textures) const;
  void setSampling(KRTextureArrayRef textures, KRSurfaceRef target, bool allLinear) const;

  // ----- surfaces
  void createPoolIfNeeded();
  KRSurfaceRef getMultipassSurfaceWithSize(KRSize size);
  KRSize renderSizeFromROD(KRRect region) const;
  KRSurfaceRef getDedicatedMultipassSurfaceForSubtree(FluxelMultipassTree* pass, KRRect region, bool* alreadyRequested);
  void returnSurfacesToPool(const std::vector<KRSurfaceRef>& surfaces);
  void returnDedicatedSurfaces();

  std::string name_;
  foundation::Ref<orvkit::OVXSurfacePool> pool_;
  bool poolIsOwn_ = false;
  foundation::Ref<FluxelMultipassTree> plan_;
  std::optional<std::pair<uint64_t, uint32_t>> planKey_;    // tree serial, revision the plan was made for
  KRShaderRef singlePassShader_ = nullptr;
  std::optional<std::pair<uint64_t, uint32_t>> shaderKey_;  // tree serial, revision the shader was made for
  uint64_t compileCount_ = 0;
  int32_t lastRenderingError_ = 0;

  // ----- the current render only
  orvkit::OVXRenderContext* context_ = nullptr;
  KRSurfaceRef outputSurface_ = nullptr;
  KRRect outputRect_{};
  KRSize projectExtent_{0, 0};
  FluxelSideBusDelegate* delegate_ = nullptr;
  int64_t monitoredNodeTag_ = 0;
  std::vector<std::pair<const FluxelMultipassTree*, KRSurfaceRef>> dedicatedSurfaces_;
};
