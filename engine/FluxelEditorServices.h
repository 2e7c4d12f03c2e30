// What nodes ask of the editor's node-specific views, as interfaces: the
// delegates through which the curve, three-way and channel-mixer editors
// report edits to their nodes, and the histogram sink of the levels editor.
// The editor's views implement the view side on top of the node-owned models
// (FluxelBezierSegmentModel, FluxelBezier3wayModel, FluxelChannelMixerModel,
// FluxelRangeSegmentModel).
#pragma once

#include <cstdint>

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
