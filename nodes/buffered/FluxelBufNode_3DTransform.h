// FluxelBufNode_3DTransform: "3D Transform", draws its input as a textured
// quad in a perspective scene.
//
// Parameters: 0 "Antialiasing", 1-3 "X/Y/Z translation" (-2 to 2, 0), 4-6
// "X/Y/Z rotation" (degrees, -360 to 360, 0), 7-8 "X/Y scale" (-2 to 4, 1),
// 9 "Camera FOV" (degrees, 10 to 120, 50), 10 "Interaxial (stereo 3D only)"
// (percent, 0 to 10, 1), 11 "Converge distance (stereo 3D only)" (-10 to 10,
// 0). A value that is not finite reads as its parameter's default.
//
// Scene: the quad (-sx/2, -sy/2, sx, sy) is rotated about x, then y, then z,
// seen from a camera at (e, 0, 2) looking at (g, 0, 0) with up +y, moved by
// the translation in camera space, and projected with the field of view
// (clamped to 1-179 degrees) at the output's aspect, near plane 0.001 and far
// plane 100 (geometry behind the eye is clipped). e and g are 0 unless the
// session property "supportsStereo3D" is true: then e = max(interaxial, 0) /
// 100 x 0.5 and g = converge x e, negated for the left eye (without
// "isStereo3DRightEye").
//
// A constant input fills the projected quad with its colour; an input with
// neither texture nor colour leaves the output cleared. Antialiasing shifts
// each sample by its sub-pixel offset after the perspective divide, so every
// depth moves by the same fraction of a pixel.
#pragma once

#include "nodes/buffered/FluxelAABufNode.h"
#include "platform/kiron/KRTransform3D.h"

class FluxelBufNode_3DTransform : public FluxelAABufNode {
 public:
  enum {
    kAntialiasing = 0,
    kTranslateX = 1,
    kTranslateY = 2,
    kTranslateZ = 3,
    kRotateX = 4,
    kRotateY = 5,
    kRotateZ = 6,
    kScaleX = 7,
    kScaleY = 8,
    kFOV = 9,
    kInteraxial = 10,
    kConverge = 11
  };
  static constexpr double kNearPlane = 0.001;
  static constexpr double kFarPlane = 100.0;

  explicit FluxelBufNode_3DTransform(FluxelNodeInit init) : FluxelAABufNode(std::move(init)) {}
  static const FluxelNodeClass& classDescriptor();
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  static foundation::Ref<FluxelBufNode_3DTransform> create(const std::string& name, FluxelTree* tree);

  void doBufferedKRRendering(FluxelKRSurfaceRequester* session) override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  void _createStereo3DParameters();

  struct Scene {
    double tx = 0, ty = 0, tz = 0, rx = 0, ry = 0, rz = 0, sx = 1, sy = 1, fov = 50;
    int64_t quality = 0;
    double eyeOffset = 0, converge = 0;
  };
  // The scene as the session asks for it (parameters and stereo properties).
  Scene sceneForSession(FluxelKRSurfaceRequester* session) const;
  void _renderSceneInSurface(KRSurfaceRef output, KRTextureRef input, const Scene& scene,
                             FluxelKRSurfaceRequester* session);
  KRSurfaceRef _renderAntialiasedXYUVQuad(const KRVertexXYUV* quad, KRDrawContextRef context,
                                          KRTransform3DRef projection, int64_t quality, KRSize surfaceSize,
                                          FluxelKRSurfaceRequester* session, const KRRGBA* fill);

  // The projection and model view of a scene at an aspect (new references).
  static KRTransform3DRef createProjection(double fovDegrees, double aspect);
  static KRTransform3DRef createModelView(const Scene& scene);
  // A field of view for the projection: 50 when not finite, else within 1-179.
  static double usableFieldOfView(double degrees);
};
