// FluxelBufNode_2DTransform: "2D Transform", moves, scales and rotates its
// input by drawing it as one textured quad.
//
// Parameters: 0 "X translation" and 1 "Y translation" (fractions of the
// project's width and height, -1 to 1, 0), 2 "X scale" and 3 "Y scale" (-2
// to 4, 1), 4 "Antialiasing" (popup, index 0), 5 "Rotation" (degrees, -180 to
// 180, 0). A value that is not finite reads as its parameter's default.
//
// Without rotation (the remainder of the rotation by 360 within 0.001 of 0)
// the quad is the project rectangle scaled about its centre and moved by the
// translation, drawn once. With rotation the quad keeps the input's own
// pixel size times the scale, centred at ((tx + 0.5) W, (ty + 0.5) H) of the
// output and turned about its centre, drawn with the chosen antialiasing. A
// constant input fills the quad with its colour.
#pragma once

#include "nodes/buffered/FluxelAABufNode.h"

class FluxelBufNode_2DTransform : public FluxelAABufNode, public FluxelNoopTest {
 public:
  enum { kTranslateX = 0, kTranslateY = 1, kScaleX = 2, kScaleY = 3, kAntialiasing = 4, kRotation = 5 };
  explicit FluxelBufNode_2DTransform(FluxelNodeInit init) : FluxelAABufNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_2DTransform> create(const std::string& name, FluxelTree* tree);

  void doBufferedKRRendering(FluxelKRSurfaceRequester* session) override;
  void _renderRotated(FluxelKRSurfaceRequester* session);
  KRRect _outputRegionFromProjectRegion(KRRect project) const;
  bool isNoopWithPassthruInputPtr(FluxelInput** passthru) override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

  // Whether a rotation takes the unrotated path.
  static bool isUnrotated(double degrees);

 private:
  void appendAntialiasingAndRotation();
};
