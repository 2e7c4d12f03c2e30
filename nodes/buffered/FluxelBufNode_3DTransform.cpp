/*
 * Places the image as a flat quad in a small 3D scene and draws it through a perspective camera.
 * Parameters and stereo settings are first gathered into a scene value, from which the projection
 * and model-view transforms are built. The quad is then drawn once, or several times with a
 * slightly shifted projection whose results are averaged. Transforms, contexts and the averaged
 * surface are reference counted and released by the code that obtained them.
 */
#include "nodes/buffered/FluxelBufNode_3DTransform.h"

#include <algorithm>
#include <cmath>

#include "engine/FluxelInput.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelParameter.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// A property that is absent reads as false, so a session without stereo settings renders a single
// view.
bool sessionFlag(const foundation::Dictionary& properties, const char* key) {
  const foundation::Value* v = properties.find(key);
  return v && v->boolValue();
}

}  // namespace

const FluxelNodeClass& FluxelBufNode_3DTransform::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_3DTransform>(
      "FluxelBufNode_3DTransform", &FluxelAABufNode::classDescriptor(),
      {.displayName = "3D Transform",
       .category = "Image",
       .description = "Reposition/scale/rotate an image in 3D space.",
       .iconName = "nodeicon_3dtransform",
       .parameterNames =
           std::vector<std::string>{"Antialiasing", "X translation", "Y translation", "Z translation", "X rotation",
                                    "Y rotation", "Z rotation", "X scale", "Y scale", "Camera FOV",
                                    "Interaxial (stereo 3D only)", "Converge distance (stereo 3D only)"}},
      [](const std::string& name, FluxelTree* tree) -> foundation::Ref<FluxelNode> { return create(name, tree); });
  return k;
}

foundation::Ref<FluxelBufNode_3DTransform> FluxelBufNode_3DTransform::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_3DTransform>(
      name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
  FluxelNode* n = node.get();
  // The order of all the parameters here has to follow the list of names in classDescriptor.
  node->appendParameter(FluxelParameter::makePopup("Antialiasing", n, _antialiasingItems(), 0));
  for (const char* axis : {"X", "Y", "Z"})
    node->appendParameter(FluxelParameter::makeFloat(std::string(axis) + " translation", n, -2, 2, 0, false));
  for (const char* axis : {"X", "Y", "Z"})
    node->appendParameter(FluxelParameter::makeFloat(std::string(axis) + " rotation", n, -360, 360, 0, false));
  node->appendParameter(FluxelParameter::makeFloat("X scale", n, -2, 4, 1, false));
  node->appendParameter(FluxelParameter::makeFloat("Y scale", n, -2, 4, 1, false));
  node->appendParameter(FluxelParameter::makeFloat("Camera FOV", n, 10, 120, 50, false));
  node->_createStereo3DParameters();
  return node;
}

// Used by creation and by decoding, so the pair ends up at the same two indexes either way.
void FluxelBufNode_3DTransform::_createStereo3DParameters() {
  appendParameter(FluxelParameter::makeFloat("Interaxial (stereo 3D only)", this, 0, 10, 1, false));
  appendParameter(FluxelParameter::makeFloat("Converge distance (stereo 3D only)", this, -10, 10, 0, false));
}

void FluxelBufNode_3DTransform::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelAABufNode::initWithCoder(coder);
  // Ten is the length of the list without the stereo pair: one popup, three translations, three
  // rotations, two scales and the field of view. A list that already has twelve is left alone.
  if (parameterCount() == 10) _createStereo3DParameters();
}

// Takes the values once, so one render uses a single consistent set. A null session is allowed and
// gives the view without stereo.
FluxelBufNode_3DTransform::Scene FluxelBufNode_3DTransform::sceneForSession(FluxelKRSurfaceRequester* session) const {
  Scene s;
  s.quality = selectedIndex(kAntialiasing);
  s.tx = finiteParam(kTranslateX);
  s.ty = finiteParam(kTranslateY);
  s.tz = finiteParam(kTranslateZ);
  s.rx = finiteParam(kRotateX);
  s.ry = finiteParam(kRotateY);
  s.rz = finiteParam(kRotateZ);
  s.sx = finiteParam(kScaleX);
  s.sy = finiteParam(kScaleY);
  s.fov = finiteParam(kFOV);
  const foundation::Dictionary properties = session ? session->renderSessionProperties() : foundation::Dictionary();
  if (sessionFlag(properties, "supportsStereo3D")) {
    // Each eye gets half of one hundredth of the parameter: an interaxial of 1 puts the eyes at
    // -0.005 and 0.005. Negative values count as 0, so the eyes cannot swap sides.
    s.eyeOffset = std::max(finiteParam(kInteraxial), 0.0) / 100 * 0.5;
    // The aim point is a multiple of the eye offset, so it must be worked out after it. A converge
    // of 2 with an offset of 0.005 aims at 0.01.
    s.converge = finiteParam(kConverge) * s.eyeOffset;
    // Unless the session says right eye, this is the left one. Both values change sign, which
    // keeps the two views mirror images of each other.
    if (!sessionFlag(properties, "isStereo3DRightEye")) {
      s.eyeOffset = -s.eyeOffset;
      s.converge = -s.converge;
    }
  }
  return s;
}

double FluxelBufNode_3DTransform::usableFieldOfView(double degrees) {
  // std::clamp would pass NaN through. Infinity also ends here and gives 50, the parameter's
  // default, rather than 179.
  if (!std::isfinite(degrees)) return 50;
  // Perspective depends on the tangent of half the angle, which is 0 at 0 degrees and grows
  // without limit towards 180.
  return std::clamp(degrees, 1.0, 179.0);
}

// The caller owns the returned transform and has to release it.
KRTransform3DRef FluxelBufNode_3DTransform::createProjection(double fovDegrees, double aspect) {
  KRTransform3DRef p = KRTransform3DCreate();
  // An output of height 0 makes the ratio infinite or NaN; a square view is used instead.
  if (!(std::isfinite(aspect) && aspect > 0)) aspect = 1;
  KRTransform3DConcatPerspective(p, usableFieldOfView(fovDegrees) * M_PI / 180, aspect, kNearPlane, kFarPlane);
  return p;
}

// Rotations do not commute, so X, Y, Z is part of how a saved document looks. The quad is centred
// on the origin and translation comes last, so the image turns about its own centre. The caller
// releases the result.
KRTransform3DRef FluxelBufNode_3DTransform::createModelView(const Scene& s) {
  KRTransform3DRef m = KRTransform3DCreate();
  KRTransform3DConcatRotate(m, s.rx * kRadiansPerDegree, 1, 0, 0);
  KRTransform3DConcatRotate(m, s.ry * kRadiansPerDegree, 0, 1, 0);
  KRTransform3DConcatRotate(m, s.rz * kRadiansPerDegree, 0, 0, 1);
  // The eye sits at depth 2 and looks at depth 0. In stereo it is shifted sideways and aims at the
  // converge point.
  KRTransform3DConcatLookAt(m, s.eyeOffset, 0, 2, s.converge, 0, 0, 0, 1, 0);
  KRTransform3DConcatTranslate(m, s.tx, s.ty, s.tz);
  return m;
}

void FluxelBufNode_3DTransform::doBufferedKRRendering(FluxelKRSurfaceRequester* session) {
  if (!session || !session->outputKRSurface()) return;
  _renderSceneInSurface(session->outputKRSurface(), session->inputKRTextureAtIndex(0), sceneForSession(session),
                        session);
}

void FluxelBufNode_3DTransform::_renderSceneInSurface(KRSurfaceRef output, KRTextureRef input, const Scene& scene,
                                                      FluxelKRSurfaceRequester* session) {
  const KRRect rect = session->outputRenderRect();
  // The ratio comes from the session's render rectangle; fabs keeps a flipped rectangle usable.
  const double aspect = std::fabs(rect.size.width / rect.size.height);
  KRTransform3DRef projection = createProjection(scene.fov, aspect);
  KRTransform3DRef modelView = createModelView(scene);
  KRRGBA color = KRZeroRGBA;
  const bool constant = session->getConstantRGBAValueForInputAtIndex(&color, 0);
  // From here on a null texture together with the constant flag means a solid quad, and no texture
  // is bound for it.
  if (constant) input = nullptr;

  KRDrawContextRef context = input ? interpolatingContext(input) : KRDrawContextCreate();
  KRDrawContextSetProjectionTransform(context, projection);
  KRDrawContextSetModelViewTransform(context, modelView);
  KRVertexXYUV quad[4];
  // Sizes are in scene units, so the input's pixel size plays no part. Scales of 2 and 1 span -1
  // to 1 across and -0.5 to 0.5 upwards; a negative scale mirrors the image.
  KRSetQuadVerticesXYUV(quad, KRMakeRect(-scene.sx / 2, -scene.sy / 2, scene.sx, scene.sy), KRUnitRect);

  // Comes before the test for an input, so a node with nothing to draw still leaves a transparent
  // output.
  KRSurfaceClear(output, KRZeroRGBA);
  if (input || constant) {
    if (scene.quality == 0) {
      if (constant) fillQuad(output, quad, color, 0, context);
      else KRSurfaceDrawPrimitive(output, kKRPrimitive_Quads, quad, 4, 0, context);
    } else if (KRSurfaceRef mean = _renderAntialiasedXYUVQuad(quad, context, projection, scene.quality,
                                                              KRSurfaceGetSize(output), session,
                                                              constant ? &color : nullptr)) {
      // The samples are averaged in a surface of their own, which is copied to the output and then
      // released. A null result leaves the output cleared.
      KRSurfaceCopyTexture(output, KRSurfaceGetTexture(mean), nullptr);
      KRSurfaceRelease(mean);
    }
  }
  KRDrawContextRelease(context);
  KRTransform3DRelease(modelView);
  KRTransform3DRelease(projection);
}

// Returns a surface that the caller must release, or null. A fill colour replaces the texture when
// one is given.
KRSurfaceRef FluxelBufNode_3DTransform::_renderAntialiasedXYUVQuad(const KRVertexXYUV* quad, KRDrawContextRef context,
                                                                   KRTransform3DRef projection, int64_t quality,
                                                                   KRSize size, FluxelKRSurfaceRequester* session,
                                                                   const KRRGBA* fill) {
  // The size is divided by for each sample, so 0, negative and NaN sizes are refused here.
  if (!quad || !context || !(size.width > 0 && size.height > 0)) return nullptr;
  double base[16];
  // Each sample starts from this copy, so the shifts do not add up from one sample to the next.
  KRTransform3DGetMatrix(projection, base);
  // Retaining the caller's context in the textured case lets the single release at the end be
  // right for both.
  KRDrawContextRef drawn = fill ? createSolidContext(*fill, 0, context) : KRDrawContextRetain(context);
  if (!drawn) return nullptr;
  KRSurfaceRef mean = renderSamples(
      quality, size, session,
      "-[FluxelBufNode_3DTransform "
      "_renderAntialiasedXYUVQuad:drawContext:projectionTransform:quality:surfaceSize:renderer:]",
      [&](KRAccumulatorRef accumulator, double dx, double dy) {
        // Shifts normalised device coordinates (2 across the output) after
        // the divide by w: the same sub-pixel offset at every depth.
        KRTransform3DRef jittered = KRTransform3DCreateWithMatrix(base);
        // Example: in an output 1000 wide one pixel is 0.002 units, so an offset of 0.25 pixel
        // becomes 2 * 0.25 / 1000 = 0.0005.
        KRTransform3DConcatTranslate(jittered, 2 * dx / size.width, 2 * dy / size.height, 0);
        KRDrawContextSetProjectionTransform(drawn, jittered);
        KRTransform3DRelease(jittered);
        return KRAccumulatorAccumulateTexturedQuad(accumulator, quad, nullptr, drawn) != 0;
      });
  // In the textured case the samples changed the caller's own context, which would otherwise keep
  // the last shifted projection.
  KRDrawContextSetProjectionTransform(context, projection);
  KRDrawContextRelease(drawn);
  return mean;
}
