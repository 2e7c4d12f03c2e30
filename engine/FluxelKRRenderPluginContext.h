// FluxelKRRenderPluginContext: the render plug-in context of one buffered
// render of a FluxelKRImplBufNode, with the input, pre-render and render
// suites built on it.
//
// Holds a new object pool of the imaging layer (released by releasePool or
// at destruction), the node's two maps, the output surface, inputs 0 to 3
// (constant flag, texture, constant colour) and an error record of its own.
// The record takes copies of what a plug-in hands to suites_setError (its
// texts included), so the plug-in's record stays the plug-in's; a later call
// replaces the earlier copy. Name texts handed out stay valid while the
// context lives. Lives on the rendering thread for one render.
#pragma once

#include <array>
#include <deque>
#include <string>

#include "engine/FluxelKRPluginSuites.h"

class FluxelKRImplBufNode;

class FluxelKRRenderPluginContext {
 public:
  static constexpr uint32_t kInputSlots = 4;

  explicit FluxelKRRenderPluginContext(FluxelKRImplBufNode* node);
  ~FluxelKRRenderPluginContext();
  FluxelKRRenderPluginContext(const FluxelKRRenderPluginContext&) = delete;
  FluxelKRRenderPluginContext& operator=(const FluxelKRRenderPluginContext&) = delete;

  // The suites, built on first request; the pre-render and render suites
  // point to the input suite.
  KRFilterInputSuite* inputSuite();
  KRFilterPreRenderSuite* preRenderSuite();
  KRFilterRenderSuite* renderSuite();

  void setOutputSurface(KRSurfaceRef surface) { surface_ = surface; }
  KRSurfaceRef outputSurface() const { return surface_; }
  void setInput(uint32_t index, bool constant, KRTextureRef texture, KRRGBA color);

  FluxelKRImplBufNode* node() const { return node_; }
  KRPoolRef pool() const { return pool_; }
  void releasePool();
  const KRError& error() const { return error_; }
  // Replaces the held error with a copy of `error` (texts copied).
  void takeErrorCopy(const KRError* error);

  // Remembers `text` for the life of the context; none for a text that is not ASCII.
  const char* handOutASCIIName(const std::string& text);

  struct Input {
    bool constant = true;
    KRTextureRef texture = nullptr;
    KRRGBA color{0, 0, 0, 0};
  };
  const Input* inputAt(uint32_t index) const { return index < kInputSlots ? &inputs_[index] : nullptr; }

 private:
  FluxelKRImplBufNode* node_;
  KRPoolRef pool_;
  KRSurfaceRef surface_ = nullptr;
  std::array<Input, kInputSlots> inputs_{};
  KRError error_{};
  std::deque<std::string> names_;
  bool suitesBuilt_ = false;
  KRFilterInputSuite inputSuite_{};
  KRFilterPreRenderSuite preRenderSuite_{};
  KRFilterRenderSuite renderSuite_{};
};
