// FluxelConvNode_Color: "Color", a constant colour from its four channel
// parameters. With no channel driven its output is a named constant vector
// of the program and it emits nothing; with any channel driven it builds the
// colour with four MOV lines. Every parameter change names the node after
// its values ("1, 0.25, 0"). The node also answers the node graph's display
// questions: its body colour (a checkerboard while translucent), its output
// connector colour and whether its selected label is drawn white.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

// The body colour of a Color node in the node graph.
struct FluxelColorNodeBody {
  // A plain opaque colour, or (checkerboard) a 20 × 20 pattern of two colours.
  bool checkerboard = false;
  FluxelRGBA colour{};
  FluxelRGBA colour1{}, colour2{};
  foundation::Data patternImage;  // RGBA bytes, 80 per row, top row first
};

class FluxelConvNode_Color : public FluxelOperatorNode {
 public:
  enum { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };
  explicit FluxelConvNode_Color(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelConvNode_Color> create(const std::string& name, FluxelTree* tree);

  void getRedGreenBlueAlpha(float* red, float* green, float* blue, float* alpha) const;
  void setRedGreenBlueAlpha(float red, float green, float blue, float alpha);  // values only, no notice

  bool generatesFragProgInstructions() const override { return anyChannelDriven(); }
  std::optional<std::string> fragProgVariableNameForOutputAtIndexVarCanBeReused(int64_t index, bool* reuse) override;
  std::optional<std::string> createFragProgString() override;
  void valueChangedForParameter(FluxelParameter* param) override;
  void nodeConnectionsWereModified() override;
  FluxelRGBA customConnectorColorForOutputAtIndex(int64_t index) const override;

  // None while any channel is driven (the editor's default body).
  std::optional<FluxelColorNodeBody> unselectedNodeColor() const;
  std::optional<FluxelColorNodeBody> selectedNodeColor() const { return unselectedNodeColor(); }
  bool useWhiteLabelTextWhenSelected(bool) const;
  // 20 × 20 RGBA bitmap: colour 2 in the top-left and bottom-right 10 × 10
  // squares, colour 1 in the others; bytes are component × 255, truncated.
  static foundation::Data checkerboardPatternImageWithColor1Color2Alpha(const float* colour1, const float* colour2,
                                                                       float alpha);
  // The node's name for these values.
  static std::string nameForValues(float red, float green, float blue, float alpha);

 private:
  bool anyChannelDriven() const;
  float channel(int index) const { return float(paramValue(index, index == kAlpha ? 1.0 : 0.0)); }
};
