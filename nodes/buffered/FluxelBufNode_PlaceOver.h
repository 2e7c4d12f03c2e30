// FluxelBufNode_PlaceOver: "Place Over", places the foreground, scaled and
// turned about its centre, over the background, optionally masked by a
// scalar alpha input.
//
// Inputs: 0 "foreground" (colour), 1 "alpha" (scalar), 2 "background"
// (colour); output "image". Parameters: 0 "Foreground is premultiplied"
// (NO), 1 "Antialiasing", 2 "X center" and 3 "Y center" (fractions of the
// output, -1 to 1, 0.5), 4 "X scale" and 5 "Y scale" (-2 to 4, 1), 6
// "Rotation" (degrees, -180 to 180, 0), 7 "Center position from:" and 8
// "Scale from:" (host points or vectors), 9 "Rotation from:" (any host value).
//
// Host values: a point "P" named in 7 or 8 is the render context's doubles
// "P.x" and "P.y"; each component falls back to its own parameter when the
// point is missing, as does the rotation when 9 names nothing held. A value
// that is not finite reads as the parameter's default.
//
// Direct path (a foreground texture, no alpha texture, no antialiasing, a
// constant alpha of white): the background (copy, constant or cleared) goes
// into the output and the quad is drawn over it, premultiplied (flags 1) or
// straight (flags 2). A constant or missing foreground fills the quad with
// its colour. Composite path: the foreground layer is drawn (antialiased
// when asked) into a scratch surface and combined with the background and
// the mask in one pass that writes the whole output. Whatever fails, the
// output holds the background (or is cleared without one).
//
// No-op: with "foreground" unconnected the node passes "background" through.
#pragma once

#include <array>

#include "nodes/buffered/FluxelAABufNode.h"

class FluxelBufNode_PlaceOver : public FluxelAABufNode, public FluxelNoopTest {
 public:
  enum { kForeground = 0, kAlpha = 1, kBackground = 2 };
  enum {
    kPremultiplied = 0,
    kAntialiasing = 1,
    kCenterX = 2,
    kCenterY = 3,
    kScaleX = 4,
    kScaleY = 5,
    kRotation = 6,
    kCenterFrom = 7,
    kScaleFrom = 8,
    kRotationFrom = 9
  };
  // The combine shaders, in the order of their table rows.
  enum CombineShader {
    kMaskParam,
    kMaskRed,
    kPremultParam,
    kPremultRed,
    kUnpremultParam,
    kUnpremultRed,
    kCombineShaderCount
  };

  explicit FluxelBufNode_PlaceOver(FluxelNodeInit init) : FluxelAABufNode(std::move(init)) {}
  ~FluxelBufNode_PlaceOver() override;
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_PlaceOver> create(const std::string& name, FluxelTree* tree);

  void doBufferedKRRendering(FluxelKRSurfaceRequester* session) override;
  bool isNoopWithPassthruInputPtr(FluxelInput** passthru) override;
  // "background" while "foreground" is unconnected, else input 0.
  FluxelInput* bypassedInput() const override;

  struct Placement {
    double cx = 0.5, cy = 0.5, sx = 1, sy = 1, rotation = 0;
  };
  // Centre, scale and rotation from the host values or the parameters.
  Placement placementForSession(FluxelKRSurfaceRequester* session) const;
  // The shader of the last combine pass (tests follow the table with it).
  int lastCombineShader() const { return lastCombine_; }

 private:
  KRShaderRef combineShader(CombineShader which);
  // The background into `output` (copy, constant or cleared).
  void prepareBackground(KRSurfaceRef output, KRTextureRef background, const KRRGBA* constant);

  std::array<KRShaderRef, kCombineShaderCount> combineShaders_{};
  int lastCombine_ = -1;
};
