// FluxelRangeSegmentModel: what the Select Tone Range display shows, pushed
// by that node: centre, width and edge softness of the selected range and
// the luminance histogram. Display only: it calls nothing on the node.
// Lock-guarded; the view redraws when displayRevision changes and rebuilds
// the curve or histogram when their flags are set.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "engine/FluxelGraphTypes.h"
#include "engine/FluxelEditorServices.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FluxelRangeSegmentModel : public foundation::Object, public FluxelHistogramSink {
 public:
  static constexpr size_t kMinHistogramBytes = 1024;  // one table of 256 32-bit counts

  explicit FluxelRangeSegmentModel(FluxelRect frame = {{20, 8}, {200, 200}});

  FluxelRect frame() const { return frame_; }
  void setCenterValue(double v);
  void setRangeWidth(double v);
  void setEdgeSoftness(double v);
  double centerValue() const;
  double rangeWidth() const;
  double edgeSoftness() const;
  // Keeps data of at least 1024 bytes, else none.
  void setHistogramData(const foundation::Data* data) override;
  std::optional<foundation::Data> histogramData() const;

  bool curveNeedsRebuild() const;
  bool histogramNeedsRebuild() const;
  // The view calls these after rebuilding.
  void curveWasRebuilt();
  void histogramWasRebuilt();
  uint64_t displayRevision() const;

 private:
  void setValue(double& field, double v);

  FluxelRect frame_;
  mutable std::mutex mutex_;
  double center_ = 0.5;
  double width_ = 1.0;
  double softness_ = 0.0;
  std::optional<foundation::Data> histogram_;
  bool curveDirty_ = true;
  bool histogramDirty_ = true;
  uint64_t displayRevision_ = 0;
};
