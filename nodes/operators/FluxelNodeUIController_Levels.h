// FluxelNodeUIController_Levels: the Levels node's editor, as a model. It
// holds the histogram the node receives from its side-bus results (kept only
// when at least 4096 bytes: the red, green and blue tables at 0, 1024 and
// 2048 are drawn) and answers the floater questions of the levels editor.
// A user-interface library draws it; registerMaker() lets a process without
// one (a host, the tests) give Levels nodes this model as their controller.
#pragma once

#include <mutex>
#include <optional>

#include "engine/FluxelEditorServices.h"
#include "engine/FluxelNodeUIController.h"

class FluxelNodeUIController_Levels : public FluxelNodeUIController, public FluxelHistogramSink {
 public:
  static constexpr size_t kMinHistogramBytes = 4096;
  static const char* const kClassName;  // "FluxelNodeUIController_Levels"

  // Registers this model as the maker of the class's controllers.
  static void registerMaker();

  std::string className() const override { return kClassName; }
  std::optional<FluxelSize> preferredImageFloaterSize() const override { return FluxelSize{464, 120}; }
  std::optional<FluxelSize> minimumImageFloaterSize() const override { return FluxelSize{200, 100}; }
  std::optional<bool> imageFloaterIsResizable() const override { return false; }
  std::optional<bool> floaterViewShouldBeEmbeddedIfWindowNotAvailable() const override { return true; }

  void setHistogramData(const foundation::Data* data) override;
  std::optional<foundation::Data> histogramData() const;
  // Counts each redraw request of the floater views.
  uint64_t displayRevision() const;

 private:
  mutable std::mutex mutex_;
  std::optional<foundation::Data> histogram_;
  uint64_t displayRevision_ = 0;
};
