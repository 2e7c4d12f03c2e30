// FluxelOpNode_LogToLin: "Cineon to Linear", Cineon code values (0..1023
// carried as 0..1) to linear light, gain · 10^((c − w) k) − offset, with an
// optional soft clip that rolls off the highlights above a knee below the
// white point. Follows its input between scalar and colour, optionally
// clipped, and folds when its input is constant (clamped at 0). Constants
// are written with twelve decimals.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

struct FluxelCineonConstants;

class FluxelOpNode_LogToLin : public FluxelOperatorNode {
 public:
  enum { kClip = 0, kBlack = 1, kWhite = 2, kGamma = 3, kSoftClip = 4 };
  explicit FluxelOpNode_LogToLin(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {.clip = kClip}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_LogToLin> create(const std::string& name, FluxelTree* tree);

  void nodeConnectionsWereModified() override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  FluxelCineonConstants constants() const;

 protected:
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;

 private:
  void createStandardParameters();
  std::string softClipText(const FluxelCineonConstants& c, const std::string& o, const std::string& cv, bool colour);
};
