// FluxelLUTPlotModel: the graph of a look-up table that the inspector's plot
// view draws (the engine makes no widget): the table's rows as interleaved
// RGBA floats, the fixed bounds (0, 0, 1, 1), and the plot's frame of
// 200 x 200 at (20, 8) in a panel of 240 x 216.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/kiron/KRTypes.h"

class FluxelLUTPlotModel : public foundation::Object {
 public:
  std::string className() const override { return "FluxelLUTPlotModel"; }

  void createPlotPathFromRGBABuffer(const float* values, size_t count) {
    values_.assign(values, values + count * 4);
    count_ = count;
  }
  const std::vector<float>& values() const { return values_; }
  size_t count() const { return count_; }

  KRRect bounds() const { return KRMakeRect(0, 0, 1, 1); }
  KRRect plotFrame() const { return KRMakeRect(20, 8, 200, 200); }
  KRSize panelSize() const { return KRMakeSize(240, 216); }

 private:
  std::vector<float> values_;
  size_t count_ = 0;
};
