// FluxelOpNode_LinToLog: "Linear to Cineon", linear light to Cineon printing
// density code values (0..1023 carried as 0..1):
// code = (w + log10((x + offset) / gain) / k) / 1023 per channel, alpha 1.0.
// Follows its input between scalar and colour; folds when its input is
// constant (clamped at 0). Constants are written with twelve decimals.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

struct FluxelCineonConstants;

class FluxelOpNode_LinToLog : public FluxelOperatorNode {
 public:
  enum { kBlack = 0, kWhite = 1, kGamma = 2 };
  explicit FluxelOpNode_LinToLog(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_LinToLog> create(const std::string& name, FluxelTree* tree);

  void nodeConnectionsWereModified() override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  FluxelCineonConstants constants() const;

 protected:
  double foldFunction() const override;
  std::optional<std::string> emitProgram() override;

 private:
  void createStandardParameters();
};
