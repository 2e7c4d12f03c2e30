/*
 * Draws the input as one quad and picks between two ways of placing it. An unrotated image is laid
 * out in project coordinates and drawn directly, while a rotated one is laid out in output pixels
 * and can be averaged over several samples. Both clear the output first, so whatever the quad
 * leaves uncovered stays transparent. A separate test reports when the settings change nothing, so
 * that the input can be passed on as it is.
 */
#include "nodes/buffered/FluxelBufNode_2DTransform.h"

#include <cmath>

#include "engine/FluxelInput.h"
#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelParameter.h"
#include "platform/kiron/KRTexture.h"
#include "platform/kiron/KRTextureArray.h"
#include "platform/kiron/KRTransform3D.h"

const FluxelNodeClass& FluxelBufNode_2DTransform::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_2DTransform>(
      "FluxelBufNode_2DTransform", &FluxelAABufNode::classDescriptor(),
      {.displayName = "2D Transform",
       .category = "Image",
       .description = "Use to move or scale the input image.",
       .iconName = "nodeicon_2dtransform",
       .parameterNames = std::vector<std::string>{"X translation", "Y translation", "X scale", "Y scale",
                                                  "Antialiasing", "Rotation"}},
      [](const std::string& name, FluxelTree* tree) -> foundation::Ref<FluxelNode> { return create(name, tree); });
  return k;
}

foundation::Ref<FluxelBufNode_2DTransform> FluxelBufNode_2DTransform::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_2DTransform>(
      name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
  FluxelNode* n = node.get();
  // These four take indexes 0 to 3, and the helper below adds 4 and 5.
  node->appendParameter(FluxelParameter::makeFloat("X translation", n, -1, 1, 0, false));
  node->appendParameter(FluxelParameter::makeFloat("Y translation", n, -1, 1, 0, false));
  node->appendParameter(FluxelParameter::makeFloat("X scale", n, -2, 4, 1, false));
  node->appendParameter(FluxelParameter::makeFloat("Y scale", n, -2, 4, 1, false));
  node->appendAntialiasingAndRotation();
  return node;
}

// Shared by creation and decoding so that both give the same indexes and defaults.
void FluxelBufNode_2DTransform::appendAntialiasingAndRotation() {
  appendParameter(FluxelParameter::makePopup("Antialiasing", this, _antialiasingItems(), 0));
  appendParameter(FluxelParameter::makeFloat("Rotation", this, -180, 180, 0, false));
}

void FluxelBufNode_2DTransform::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelAABufNode::initWithCoder(coder);
  // Four decoded parameters become six. The added rotation is 0, so such a node keeps to the
  // unrotated path.
  if (parameterCount() < 6) appendAntialiasingAndRotation();
}

// An input that is absent or unconnected also counts as a no-op. The flag and the port type are
// updated on each call, whatever the answer.
bool FluxelBufNode_2DTransform::isNoopWithPassthruInputPtr(FluxelInput** passthru) {
  FluxelInput* in = inputCount() > 0 ? inputs()[0].get() : nullptr;
  bool noop = true;
  if (in && in->isConnected()) {
    // Antialiasing is left out because it does not move the image.
    const struct {
      int64_t index;
      float identity;
    } checks[] = {{kTranslateX, 0}, {kTranslateY, 0}, {kScaleX, 1}, {kScaleY, 1}, {kRotation, 0}};
    for (const auto& c : checks) {
      const FluxelParameter* p = parameterAtIndex(c.index);
      if (!p) continue;
      const FluxelNode* driver = p->isConnected() ? p->input()->connectedNode() : nullptr;
      // A driver that does not output a float rules out a no-op even if the current value is
      // neutral. The comparison is exact: a rotation of 360 is no no-op, although isUnrotated
      // accepts it, and NaN fails as well.
      if ((driver && !driver->outputsFloat()) || p->floatValue() != c.identity) noop = false;
    }
  }
  setIsNoOp(noop);
  // The caller's pointer is written only for a no-op, and it may then receive null when the node
  // has no input.
  if (passthru && noop) *passthru = in;
  setTypeTo(in && in->connectionIsScalar() ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
  return isNoOp();
}

bool FluxelBufNode_2DTransform::isUnrotated(double degrees) {
  // fmod keeps the sign, hence fabs. Both ends are tested because the remainder can lie just below
  // a full turn: -359.9995 is as good as 0, while 90 is not.
  const double m = std::fabs(std::fmod(degrees, 360.0));
  return m <= 0.001 || m >= 359.999;
}

KRRect FluxelBufNode_2DTransform::_outputRegionFromProjectRegion(KRRect project) const {
  const double tx = finiteParam(kTranslateX), ty = finiteParam(kTranslateY);
  const double sx = finiteParam(kScaleX), sy = finiteParam(kScaleY);
  const double pw = project.size.width, ph = project.size.height;
  // Example: width 1000, scale 2 and translation 0.1 give x = 100 - 500 = -400 and width 2000, so
  // the centre is at 600, which is 100 right of the middle. Scale -1 without translation gives x =
  // 1000 and width -1000, which mirrors the image in place.
  return KRMakeRect(tx * pw + project.origin.x - (sx * pw - pw) / 2, ty * ph + project.origin.y - (sy * ph - ph) / 2,
                    sx * pw, sy * ph);
}

void FluxelBufNode_2DTransform::doBufferedKRRendering(FluxelKRSurfaceRequester* session) {
  if (!session || !session->outputKRSurface()) return;
  // Tested on the finite value, as NaN would fail both comparisons in isUnrotated and count as
  // rotated.
  if (!isUnrotated(finiteParam(kRotation))) {
    _renderRotated(session);
    return;
  }
  KRSurfaceRef output = session->outputKRSurface();
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  KRRGBA color = KRZeroRGBA;
  const bool constant = session->getConstantRGBAValueForInputAtIndex(&color, 0);
  KRSurfaceClear(output, KRZeroRGBA);

  const KRSize size = KRSurfaceGetSize(output);
  KRSize project = session->projectExtent();
  // Written as a negated test so that a NaN extent also falls back to the output size.
  if (!(project.width > 0 && project.height > 0)) project = size;
  const KRRect placed = _outputRegionFromProjectRegion(KRMakeRect(0, 0, project.width, project.height));
  const KRRect region = KRSurfaceGetImagePlaneRegion(output);
  const KRRect inputRegion = KRTextureGetImagePlaneRegion(input);
  KRRect uv = KRUnitRect;
  if (inputRegion.size.width > 0 && inputRegion.size.height > 0)
    uv = KRMakeRect(inputRegion.origin.x / project.width, inputRegion.origin.y / project.height,
                    inputRegion.size.width / project.width, inputRegion.size.height / project.height);

  KRDrawContextRef context = KRDrawContextCreate();
  if (!constant && input) {
    KRTextureArrayRef array = KRTextureArrayCreateWithTexture(input);
    KRTextureArraySetSamplingAt(array, 0, kKRSamplingLinear);
    KRDrawContextSetTextureArray(context, array);
    KRTextureArrayRelease(array);
  }
  if (region.size.width > 0 && region.size.height > 0) {
    KRTransform3DRef mv = KRTransform3DCreate();
    KRTransform3DConcatTranslate(mv, -region.origin.x, -region.origin.y, 0);
    KRTransform3DConcatScale(mv, region.size.width / size.width, region.size.height / size.height, 1);
    KRDrawContextSetModelViewTransform(context, mv);
    KRTransform3DRelease(mv);
  }
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, placed, uv);
  // With neither a constant nor a texture nothing is drawn, and the cleared output is the result.
  if (constant) fillQuad(output, quad, color, 0, context);
  else if (input) KRSurfaceDrawPrimitive(output, kKRPrimitive_Quads, quad, 4, 0, context);
  KRDrawContextRelease(context);
}

// Works from the output's size and does not use the project extent.
void FluxelBufNode_2DTransform::_renderRotated(FluxelKRSurfaceRequester* session) {
  KRSurfaceRef output = session->outputKRSurface();
  const KRSize size = KRSurfaceGetSize(output);
  const int64_t quality = selectedIndex(kAntialiasing);
  // Adding 0.5 makes a translation of 0 mean the middle of the output. An output 1000 wide, an
  // input 200 wide, scale 2 and translation 0.1 give a centre at 600, a width of 400 and a left
  // edge at 400.
  const double tx = finiteParam(kTranslateX) + 0.5, ty = finiteParam(kTranslateY) + 0.5;
  const double sx = finiteParam(kScaleX), sy = finiteParam(kScaleY), r = finiteParam(kRotation);
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  KRRGBA color = KRZeroRGBA;
  const bool constant = session->getConstantRGBAValueForInputAtIndex(&color, 0);
  // A constant has no pixel size of its own, so dropping the texture makes the quad take the
  // output's size.
  if (constant) input = nullptr;
  const KRSize inputSize = input ? KRTextureGetSize(input) : size;

  KRSurfaceClear(output, KRZeroRGBA);
  const double w = sx * inputSize.width, h = sy * inputSize.height;
  KRVertexXYUV quad[4];
  KRSetQuadVerticesXYUV(quad, KRMakeRect(tx * size.width - w / 2, ty * size.height - h / 2, w, h), KRUnitRect);
  // Turned after scaling and in pixel units, so a non-uniform scale does not skew the image.
  if (r != 0) rotateQuadCorners(quad, r);

  if (!input) {
    // A plain colour is filled directly, whatever antialiasing is chosen.
    fillQuad(output, quad, color, 0);
    return;
  }
  KRDrawContextRef context = interpolatingContext(input);
  if (!context) return;
  if (quality == 0) {
    KRDrawContextSetFlags(context, kKRDrawFlag_OverPremultiplied);
    KRSurfaceDrawPrimitive(output, kKRPrimitive_Quads, quad, 4, 0, context);
  } else if (KRSurfaceRef mean = _renderAntialiasedXYUVQuad(quad, context, quality, size, session)) {
    // The averaged surface belongs to this method and is released once copied. If none could be
    // made, the output stays cleared.
    KRSurfaceCopyTexture(output, KRSurfaceGetTexture(mean), nullptr);
    KRSurfaceRelease(mean);
  }
  KRDrawContextRelease(context);
}
