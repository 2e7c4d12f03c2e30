// FluxelOpNode_ChannelMixer: "Channel Mixer", remaps red, green and blue
// through a 3x3 matrix: output channel k is the dot product of the input
// colour with row k. A row can come per pixel from a colour input; the matrix
// can be inverted first; "Effect opacity" mixes the result with the input.
//
// The nine weights (row order, entry 3·row + column, the identity for a new
// node) are node state outside the parameter list, guarded by the node's
// recursive mixer lock: the matrix entry model (FluxelChannelMixerModel, the
// custom view of parameter 2, whose delegate this node is) edits them on the
// main thread while program generation and archiving read them. Documents
// carry them under "FluxelChannelMixer_m_0" to "_8"; older documents under
// "FluxelOpNode_ChannelMixer::mix" as 36 little-endian bytes.
#pragma once

#include <array>
#include <mutex>

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelChannelMixerModel.h"
#include "engine/FluxelEditorServices.h"
#include "nodes/operators/FluxelTestedOperatorNode.h"

class FluxelOpNode_ChannelMixer : public FluxelTestedOperatorNode,
                                  public FluxelChannelMixerDelegate,
                                  public FluxelCustomParameterResetter {
 public:
  enum { kInverse = 0, kOpacity = 1, kMixerView = 2 };
  enum { kInput = 0, kRedMix = 1, kGreenMix = 2, kBlueMix = 3 };
  using Values = std::array<float, 9>;
  static constexpr Values kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const char* const kLegacyMixKey;  // "FluxelOpNode_ChannelMixer::mix"

  explicit FluxelOpNode_ChannelMixer(FluxelNodeInit init)
      : FluxelTestedOperatorNode(std::move(init), {-1, kOpacity}) {}
  ~FluxelOpNode_ChannelMixer() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_ChannelMixer> create(const std::string& name, FluxelTree* tree);

  // ----- weights
  Values mixerValues() const;
  // Copies nine weights without the lock (construction, decoding, copies).
  void setMixerValuesUnlocked(const float* values);
  // "FluxelChannelMixer_m_%i"
  static std::string mixerKey(int i);

  // ----- the matrix entry model
  foundation::Ref<FluxelChannelMixerModel> createMixerView();
  void recreateCustomViewForMixerParam();
  FluxelChannelMixerModel* mixerView() const;

  // ----- delegate operations (main thread)
  void willEditMixerValues() override;
  void mixerValuesEditedAtRowColumnValue(FluxelChannelMixerModel* editor, int32_t row, int32_t column,
                                         float value) override;
  void setIdentityMatrix(FluxelChannelMixerModel* editor) override;
  void resetCustomParameterToDefault(FluxelParameter* param) override;

  // ----- archiving and copies
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  foundation::Ref<FluxelNode> copy() const override;

  // The matrix the program uses: the weights (or their inverse, all zero
  // when singular) with non-finite entries as 0.
  Values programMatrix() const;

 protected:
  NoopDecision decideNoop() override;
  bool hasRequiredInputs() const override { return connected(kInput); }
  std::vector<ParameterUpgrade> parameterUpgrades() const override;
  std::optional<std::string> emitProgram() override;

 private:
  void readMixerValues(foundation::KeyedUnarchiver& coder);
  void upgradeDecodedPortsAndView();
  void valuesChangedByView();

  mutable std::recursive_mutex mixerLock_;
  Values values_ = kIdentity;
};
