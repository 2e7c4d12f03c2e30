// What nodes ask of the editor's node-specific views, as interfaces: the
// delegates through which the curve, three-way and channel-mixer editors
// report edits to their nodes, the histogram sink of the levels editor, and
// the curve-list owner and curves editor of the curves nodes.
// The editor's views implement the view side on top of the node-owned models
// (FluxelBezierSegmentModel, FluxelBezier3wayModel, FluxelChannelMixerModel,
// FluxelRangeSegmentModel).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FluxelChannelMixerModel;

// The delegate of a curve editor (the node); `editor` is the model edited
// (a FluxelBezierSegmentModel or FluxelBezier3wayModel).
class FluxelBezierSegmentDelegate {
 public:
  virtual ~FluxelBezierSegmentDelegate() = default;
  virtual void bezierSegmentWillBeEdited(foundation::Object* editor) = 0;
  virtual void bezierSegmentWasEdited(foundation::Object* editor) = 0;
};

// The delegate of the channel-mixer matrix entry (the node).
class FluxelChannelMixerDelegate {
 public:
  virtual ~FluxelChannelMixerDelegate() = default;
  virtual void willEditMixerValues() = 0;
  virtual void mixerValuesEditedAtRowColumnValue(FluxelChannelMixerModel* editor, int32_t row, int32_t column, float value) = 0;
  virtual void setIdentityMatrix(FluxelChannelMixerModel* editor) = 0;
};

// The levels editor's histogram display: keeps data of at least 4096 bytes
// (red, green and blue tables at 0, 1024 and 2048), else none.
class FluxelHistogramSink {
 public:
  virtual ~FluxelHistogramSink() = default;
  virtual void setHistogramData(const foundation::Data* data) = 0;
};

namespace orvkit {
class OVCurveList;
}

// A node whose tone curves are curve lists (Curves, Linear Curve): what the
// curves editor asks of it. `curveList` answers the selected channel's list;
// `setCurveList` stores a copy of the one given (which may be the node's own).
class FluxelCurveListOwner {
 public:
  virtual ~FluxelCurveListOwner() = default;
  virtual foundation::Ref<orvkit::OVCurveList> curveList() const = 0;
  virtual void setCurveList(const orvkit::OVCurveList* list) = 0;
  // The lists drawn behind the selected one.
  virtual std::vector<foundation::Ref<orvkit::OVCurveList>> backgroundCurves() const = 0;
  virtual void setSelectedChannel(int64_t channel) = 0;
  virtual int64_t selectedChannel() const = 0;
};

// The curves editor as a node sees it on its UI controller (probed).
class FluxelCurvesEditor : public FluxelHistogramSink {
 public:
  virtual void setCurveUIType(int64_t type) = 0;
  virtual void setHasRGBAModes(bool hasModes) = 0;
  virtual void setFrontmostCurveListBackgroundCurves(orvkit::OVCurveList* frontmost,
                                                     const std::vector<foundation::Ref<orvkit::OVCurveList>>& background) = 0;
};
