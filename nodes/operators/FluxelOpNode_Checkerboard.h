// FluxelOpNode_Checkerboard: "Grid/Coordinates", tiles the image by its
// texture coordinates (or custom coordinates) and draws a checkerboard of
// four squares per tile, a diagonal two-colour ramp per tile, or the in-tile
// coordinates themselves. Never a no-op. Names itself "Grid" or
// "X/Y Coordinates" by its style while the user has not renamed it.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelOpNode_Checkerboard : public FluxelOperatorNode, public FluxelNoopTest {
 public:
  enum { kTileStyle = 0, kTileWidth = 1, kTileHeight = 2, kTileInPixels = 3, kFlipTiles = 4 };
  enum { kColor1 = 0, kColor2 = 1, kCustomCoordinates = 2 };
  enum { kStyleGrid = 0, kStyleGradient = 1, kStyleCoordinates = 2 };
  explicit FluxelOpNode_Checkerboard(FluxelNodeInit init) : FluxelOperatorNode(std::move(init), {}) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelOpNode_Checkerboard> create(const std::string& name, FluxelTree* tree);

  void setInitialState() override;
  // Always NO; stores nothing.
  bool isNoopWithPassthruInputPtr(FluxelInput**) override { return false; }
  void valueChangedForParameter(FluxelParameter* param) override;

 protected:
  bool hasRequiredInputs() const override { return true; }
  std::optional<std::string> emitProgram() override;

 private:
  // The scale and FRC lines: the in-tile position into `dest`.
  std::string tilePositionText(const std::string& dest, const std::string& coords) const;
};
