// FluxelAABufNode: the base of the nodes that draw their input as a
// transformed textured quad with an "Antialiasing" popup (2D Transform, 3D
// Transform, Place Over).
//
// Quality (the popup's index) 0 draws once; 1 takes 4 samples per pixel, 2
// 16 and 3 64 (any other index renders like 1). A supersampled render draws
// the quad once per sample, shifted by the sample's sub-pixel offset, and
// averages the images in an accumulator kept between renders (made again
// when the output size changes, released with the node; copies and decoded
// nodes start without one). Each sample is added to the accumulator as it
// is drawn (the same as drawing it into a cleared scratch surface and
// accumulating that, at half the passes).
//
// Sample offsets: 4 samples use kFSAA_JitterValues_4samples; other counts a
// Hammersley set (x the base-2 radical inverse of i, y = (i + 0.5) / n).
//
// Failure: when the accumulator cannot be made the render logs and answers
// none; the calling node keeps what it prepared in its output (the
// background, or a cleared surface).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/FluxelNode.h"
#include "platform/kiron/KRAccumulator.h"
#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRSurface.h"

class FluxelKRSurfaceRequester;

extern const float kFSAA_JitterValues_4samples[4][2];

class FluxelAABufNode : public FluxelNode {
 public:
  explicit FluxelAABufNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  ~FluxelAABufNode() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // "Off (fastest)", "Low", "High", "Best (slowest)".
  static std::vector<std::string> _antialiasingItems();
  // Writes n pairs (x, y) into `values`; nothing for n <= 0.
  static void _createJitterValuesInArray(float (*values)[2], int64_t n);
  // Samples per pixel of a quality: 64 for 3, 16 for 2, 4 otherwise.
  static int64_t sampleCountForQuality(int64_t quality);

  // The mean of the quad drawn at each sample offset (positions shifted by
  // (x_i - 0.5, y_i - 0.5) pixels), as a new surface the caller releases;
  // none on failure.
  KRSurfaceRef _renderAntialiasedXYUVQuad(const KRVertexXYUV* quad, KRDrawContextRef context, int64_t quality,
                                          KRSize surfaceSize, FluxelKRSurfaceRequester* session);

  KRAccumulatorRef accumulator() const { return _acc; }

 protected:
  // One sample: add the draw shifted by the offset in pixels to the
  // accumulator. Answers false when the draw failed.
  using SampleDraw = std::function<bool(KRAccumulatorRef accumulator, double dx, double dy)>;
  // The supersampled render shared by the subclasses; `operation` names the
  // caller in the failure log.
  KRSurfaceRef renderSamples(int64_t quality, KRSize surfaceSize, FluxelKRSurfaceRequester* session,
                             const char* operation, const SampleDraw& draw);
  // Makes the accumulator (a test seam for failures).
  virtual KRAccumulatorRef createAccumulator(KRSize size, KRError* err);

  // A float parameter's value for a render; a value that is not finite reads
  // as the parameter's default.
  double finiteParam(int64_t index) const;
  // The popup's selected index, 0 without the parameter.
  int64_t selectedIndex(int64_t index) const;
  // Turns the four corners of `quad` by `degrees` about the quad's centre.
  static void rotateQuadCorners(KRVertexXYUV* quad, double degrees);
  // Fills `quad` in `surface` with `color` (the node's own solid-colour
  // shader, made once), with `flags`.
  bool fillQuad(KRSurfaceRef surface, const KRVertexXYUV* quad, KRRGBA color, uint32_t flags,
                KRDrawContextRef transforms = nullptr);
  // A context filling with `color` through that shader, with the transforms
  // of `transforms` (when given); the caller releases it. None on failure.
  KRDrawContextRef createSolidContext(KRRGBA color, uint32_t flags, KRDrawContextRef transforms);
  // A context drawing `texture` on unit 0 with interpolated sampling set on
  // the array's slot (the texture itself is left alone), for the caller to
  // release; none for no texture.
  static KRDrawContextRef interpolatingContext(KRTextureRef texture);

  KRAccumulatorRef _acc = nullptr;
  KRShaderRef solidShader_ = nullptr;
};
