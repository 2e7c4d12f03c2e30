// FluxelBufNode_3x3Conv: "Convolution (3x3)", one pass of a fixed nine-tap
// program whose weights and sample spacing are shader parameters (blur,
// sharpen, emboss, edges).
//
// Parameters: 0 "Normalize convolution weights" (YES), 1 "Sample offset"
// (0-16 pixels, 1), 2 "" (custom: the 3x3 grid, a FluxelChannelMixerModel
// without row labels whose delegate this node is).
//
// The nine weights (row order, entry 3 * row + column, the identity for a
// new node) are node state outside the parameter list, guarded by the node's
// recursive lock: the grid edits them on the main thread while render and
// archive copy them. Documents carry them under "Fluxel3x3Conv_m_0" to "_8"
// (a missing key reads 0).
//
// Normalisation divides by the weights' sum; a kernel whose sum is 0 or not
// finite (edge and Laplacian kernels) is used as it is. A constant input
// renders the colour times the sum of the weights used, as the program would.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelChannelMixerModel.h"
#include "engine/FluxelEditorServices.h"
#include "engine/FluxelNode.h"
#include "platform/kiron/KRShader.h"

class FluxelBufNode_3x3Conv : public FluxelNode,
                              public FluxelChannelMixerDelegate,
                              public FluxelCustomParameterResetter {
 public:
  enum { kNormalize = 0, kSampleOffset = 1, kMixerView = 2 };
  using Values = std::array<float, 9>;
  static constexpr Values kIdentity{0, 0, 0, 0, 1, 0, 0, 0, 0};

  explicit FluxelBufNode_3x3Conv(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  ~FluxelBufNode_3x3Conv() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_3x3Conv> create(const std::string& name, FluxelTree* tree);

  // ----- weights
  Values mixerValues() const;
  // Sets the whole kernel under the lock (no notification).
  void setMixerValues(const Values& values);
  // Copies nine weights without the lock (a fresh copy nobody else holds).
  void _setMixerValues(const float* values);
  // "Fluxel3x3Conv_m_%i"
  static std::string mixerKey(int i);
  // Divides each weight by their sum (in double); leaves them as they are
  // when the sum is 0 or not finite.
  static void _normalizeWeights(float* weights);
  // The weights a render uses: normalised when parameter 0 is on.
  Values effectiveWeights() const;

  // ----- the grid
  foundation::Ref<FluxelChannelMixerModel> _createMixerView();
  void _recreateCustomViewForMixerParam();
  FluxelChannelMixerModel* mixerView() const;

  // ----- grid delegate (main thread)
  void willEditMixerValues() override;
  void mixerValuesEditedAtRowColumnValue(FluxelChannelMixerModel* editor, int32_t row, int32_t column,
                                         float value) override;
  void setIdentityMatrix(FluxelChannelMixerModel* editor) override;
  void resetCustomParameterToDefault(FluxelParameter* param) override;

  // ----- program and render
  // The nine-tap program text (1,292 bytes), made once per process.
  static const std::string& _conv3x3FragProgString();
  void _recreateConvolutionShader();
  KRShaderRef convShader() const { return _convShader; }
  void doBufferedKRRendering(FluxelKRSurfaceRequester* session) override;
  // 44 bytes: eleven little-endian floats, the weights a render uses, then
  // "Sample offset" twice.
  foundation::Data flatDataForBufferedRenderingStruct() const override;

  // ----- archiving and copies
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  foundation::Ref<FluxelNode> copy() const override;

 private:
  void valuesChangedByView();
  void failRender(FluxelKRSurfaceRequester* session, int32_t code, const std::string& message);

  Values _mixerValues = kIdentity;
  mutable std::recursive_mutex _mixerLock;
  KRShaderRef _convShader = nullptr;
};
