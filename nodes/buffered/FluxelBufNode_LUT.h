// FluxelBufNode_LUT: "Look-Up Table", maps every channel of its input
// through a table loaded from a text file (FluxelLUTParser reads the text).
//
// The table is kept as RGBA float rows in the effect document
// ("LUT::floatBuffer", 16 bytes a row, little-endian floats r, g, b, a) with
// the file's path and a description. For rendering it is a lookup buffer of
// w = min(rows, 2048) half-float pixels (longer tables resampled once, end
// points kept), sampled at texel centres with linear interpolation: entry k
// of the table answers the code k / (w - 1) exactly.
//
// Loading a file normalises code tables (8- to 16-bit codes, or any values
// above 15) into 0-1 and expands grey and RGB rows to RGBA. A constant input
// is mapped on the CPU with the same interpolation. The table, the lookup
// buffer, the path and the description are guarded by the node's lock:
// copies (made on the rendering thread) share the lookup buffer and copy the
// rest.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelNode.h"
#include "nodes/buffered/FluxelLUTPlotModel.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRShader.h"

class FluxelBufNode_LUT : public FluxelNode, public FluxelFileSelectorHandler {
 public:
  enum { kClip = 0, kSourceFile = 1, kGraph = 2 };
  static constexpr size_t kMaximumLookupWidth = 2048;
  static constexpr size_t kMaximumFileBytes = size_t(64) << 20;
  static constexpr size_t kMaximumRows = 4194304;

  explicit FluxelBufNode_LUT(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  ~FluxelBufNode_LUT() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_LUT> create(const std::string& name, FluxelTree* tree);

  // The two lookup programs (plain and clamping to 0-1).
  static const char* plainProgramText();
  static const char* clippingProgramText();
  // The divisor that brings a table of `rows` whose largest value is `max`
  // into 0-1 (1: unchanged).
  static int64_t normalisationDivisor(size_t rows, double max);

  // ----- FluxelFileSelectorHandler
  bool fileSelectorParameterShouldLoadFileFromPath(FluxelParameter* param, const std::string& path,
                                                   foundation::Ref<foundation::Error>* outError) override;
  foundation::Dictionary descriptionForFileSelectorParameter(FluxelParameter* param) override;

  // ----- rendering
  void doBufferedKRRendering(FluxelKRSurfaceRequester* requester) override;
  // A colour through the lookup buffer as the program maps it.
  KRRGBA mapColor(KRRGBA color) const;

  // ----- state (copies under the lock)
  std::vector<float> table() const;
  std::vector<float> lookupValues() const;  // the floats in the lookup buffer, w rows
  size_t lookupWidth() const;
  std::optional<std::string> path() const;
  FluxelLUTPlotModel* plotModel() const;
  // Replaces the table with `rows` RGBA rows; false (nothing changed) when it
  // cannot be turned into a lookup buffer.
  bool setTable(std::vector<float> rgbaRows);

  foundation::Ref<FluxelNode> copy() const override;
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 private:
  static std::vector<float> defaultTable();
  // The lookup floats of a table (resampled to at most 2048 rows).
  static bool lookupFloatsOfTable(const std::vector<float>& table, std::vector<float>* out);
  void updatePlot(const std::vector<float>& lookup);
  KRShaderRef shader(bool clip);

  mutable std::recursive_mutex lock_;
  std::vector<float> table_;
  std::vector<float> lookup_;         // the lookup buffer's values after half rounding
  KRPixelBufferRef pixbuf_ = nullptr;  // shared with copies
  std::optional<std::string> path_;
  std::optional<std::string> description_;
  foundation::Ref<FluxelLUTPlotModel> plot_;
  KRShaderRef shader_ = nullptr;
  KRShaderRef clippingShader_ = nullptr;
};
