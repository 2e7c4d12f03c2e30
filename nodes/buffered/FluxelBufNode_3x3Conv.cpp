/*
 * Runs a nine-tap fragment program over the input texture and keeps the nine weights, which live
 * outside the parameter list, in step with an editing grid. Edits arrive through the delegate
 * methods, change the weights under the lock, then raise the owner's revision and post a change
 * notice. A render takes its own copy of the weights through effectiveWeights, so it holds no lock
 * while drawing, and builds the shader on first use. The grid points back to the node as its
 * delegate, so that link is cut when the grid is replaced or the node is destroyed.
 */
#include "nodes/buffered/FluxelBufNode_3x3Conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

using foundation::Ref;
using MixerLock = std::lock_guard<std::recursive_mutex>;

namespace {

constexpr double kMaxSampleOffset = 16.0;

// Builds one centre sample and eight neighbour samples as straight-line code. The neighbours reuse
// the registers tx and s in turn and add into v, so only v carries a value from tap to tap.
std::string buildProgramText() {
  std::string text =
      "!!ARBfp1.0\nPARAM w0 = program.local[0];\nPARAM w1 = program.local[1];\nPARAM w2 = program.local[2];\n"
      "PARAM xoff =    program.local[3];\nPARAM yoff =    program.local[4];\nTEMP tx, v, s;\n";
  // RECT lookups take coordinates in pixels, so the offsets added to the texture coordinate below
  // are pixel distances and not fractions of the image size.
  text += "TEX v, fragment.texcoord[0], texture[0], RECT;\n";
  // The centre weight is entry 4, the second component of the second row. MUL starts the sum here,
  // because v has no earlier total to add to.
  text += "MUL v, v, w1.y;\n";
  // Indexed by column: 0 adds xoff.x, which the render sets to minus the offset, 1 stays on the
  // pixel, and 2 adds xoff.y, which is plus the offset. kY does the same by row.
  static const char* const kX[3] = {"ADD tx.x, fragment.texcoord[0].x, xoff.x;\n", "MOV tx.x, fragment.texcoord[0].x;\n",
                                    "ADD tx.x, fragment.texcoord[0].x, xoff.y;\n"};
  static const char* const kY[3] = {"ADD tx.y, fragment.texcoord[0].y, yoff.x;\n", "MOV tx.y, fragment.texcoord[0].y;\n",
                                    "ADD tx.y, fragment.texcoord[0].y, yoff.y;\n"};
  static const char* const kComponent[3] = {"x", "y", "z"};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      // The centre is already in v; a second tap would count it twice.
      if (row == 1 && column == 1) continue;
      text += kX[column];
      text += kY[row];
      text += "TEX s, tx, texture[0], RECT;\n";
      // Row 2, column 0 gives "MAD v, s, w2.x, v;", which adds entry 6 of the kernel. The fourth
      // component of a row is never named, so its content has no effect.
      text += "MAD v, s, w" + std::to_string(row) + "." + kComponent[column] + ", v;\n";
    }
  text += "MOV result.color, v; END";
  return text;
}

// Shifting takes the lowest byte first whatever the host's byte order, so equal values give equal
// bytes on every machine: 1.0 (0x3F800000) becomes 00 00 80 3F.
void appendFloatLE(foundation::Data& data, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) data.push_back(uint8_t(bits >> (8 * i)));
}

}  // namespace

const FluxelNodeClass& FluxelBufNode_3x3Conv::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_3x3Conv>(
      "FluxelBufNode_3x3Conv", &FluxelNode::classDescriptor(),
      {.displayName = "Convolution (3x3)",
       .category = "Image",
       .description = "Generic 3x3 convolution, can be used for blur/sharpen/emboss effects.",
       .iconName = "nodeicon_convolution",
       .requiresBufferedRendering = true},
      [](const std::string& name, FluxelTree* tree) -> Ref<FluxelNode> { return create(name, tree); });
  return k;
}

Ref<FluxelBufNode_3x3Conv> FluxelBufNode_3x3Conv::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_3x3Conv>(
      name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
  FluxelNode* n = node.get();
  // Parameters are found by index everywhere else, so the order of these calls must match the
  // enum.
  node->appendParameter(FluxelParameter::makeBoolean("Normalize convolution weights", n, true));
  node->appendParameter(FluxelParameter::makeFloat("Sample offset", n, 0, 16, 1, false));
  // Has to precede _createMixerView, which copies the weights into the new grid. No lock is needed
  // while nobody else knows the node.
  node->_setMixerValues(kIdentity.data());
  node->appendParameter(FluxelParameter::makeCustomWithView("", n, node->_createMixerView()));
  return node;
}

FluxelBufNode_3x3Conv::~FluxelBufNode_3x3Conv() {
  // The grid may outlive the node (a view may hold it); it must not call back.
  if (FluxelChannelMixerModel* view = mixerView()) view->setDelegate(nullptr);
  KRShaderRelease(_convShader);
}

// Writing and reading both take their keys from here; a changed text would make the weights of
// existing documents read as missing.
std::string FluxelBufNode_3x3Conv::mixerKey(int i) { return "Fluxel3x3Conv_m_" + std::to_string(i); }

// ----- weights

FluxelBufNode_3x3Conv::Values FluxelBufNode_3x3Conv::mixerValues() const {
  // The lock covers the copy, so a caller gets nine weights that belong together even while the
  // grid is being edited.
  MixerLock lock(_mixerLock);
  return _mixerValues;
}

void FluxelBufNode_3x3Conv::setMixerValues(const Values& values) {
  MixerLock lock(_mixerLock);
  _mixerValues = values;
}

void FluxelBufNode_3x3Conv::_setMixerValues(const float* values) {
  std::memcpy(_mixerValues.data(), values, sizeof(float) * _mixerValues.size());
}

void FluxelBufNode_3x3Conv::_normalizeWeights(float* weights) {
  double sum = 0;
  for (int i = 0; i < 9; ++i) sum += weights[i];
  // Edge and Laplacian kernels sum to 0: dividing would give NaN everywhere.
  if (sum == 0 || !std::isfinite(sum)) return;
  // Nine ones sum to 9 and become 1/9 each, which keeps the brightness. A negative sum is accepted
  // too and flips every sign: weights adding to -2 are divided by -2.
  for (int i = 0; i < 9; ++i) weights[i] = float(weights[i] / sum);
}

FluxelBufNode_3x3Conv::Values FluxelBufNode_3x3Conv::effectiveWeights() const {
  // Normalising works on this copy, so the stored weights, the grid and the archive keep the
  // numbers as they were entered.
  Values w = mixerValues();
  const FluxelParameter* normalize = parameterAtIndex(kNormalize);
  if (normalize && normalize->boolValue()) _normalizeWeights(w.data());
  return w;
}

// ----- the grid

Ref<FluxelChannelMixerModel> FluxelBufNode_3x3Conv::_createMixerView() {
  auto view = foundation::make<FluxelChannelMixerModel>(
      FluxelRect{{0, 0}, {FluxelChannelMixerModel::kDefaultWidth, double(FluxelChannelMixerModel::defaultHeight())}},
      false);
  view->setDelegate(this);
  const Values values = mixerValues();
  view->setMixerFieldValues(values.data());
  return view;
}

// Call this after the weights have their final values, since the new grid is filled from them. The
// old grid is detached first, because a view may still hold it and its edits must no longer reach
// the node.
void FluxelBufNode_3x3Conv::_recreateCustomViewForMixerParam() {
  if (FluxelParameter* p = parameterAtIndex(kMixerView)) {
    if (FluxelChannelMixerModel* old = mixerView()) old->setDelegate(nullptr);
    p->setCustomView(_createMixerView());
  }
}

// Gives null when the parameter is absent or holds another kind of view, so callers have to test
// the result.
FluxelChannelMixerModel* FluxelBufNode_3x3Conv::mixerView() const {
  FluxelParameter* p = parameterAtIndex(kMixerView);
  return p ? dynamic_cast<FluxelChannelMixerModel*>(p->customView()) : nullptr;
}

// ----- grid delegate

void FluxelBufNode_3x3Conv::willEditMixerValues() {
  foundation::NotificationCenter::defaultCenter().post(FluxelCustomParamUIStartActionNotification,
                                                       parameterAtIndex(kMixerView));
}

void FluxelBufNode_3x3Conv::valuesChangedByView() {
  // Callers release the lock before coming here, so listeners do not run under it. The revision
  // rises before the notice goes out, and a node without an owner only posts the notice.
  if (owner()) owner()->incrementRevisionID();
  foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification,
                                                       parameterAtIndex(kMixerView));
}

void FluxelBufNode_3x3Conv::mixerValuesEditedAtRowColumnValue(FluxelChannelMixerModel*, int32_t row, int32_t column,
                                                             float value) {
  if (row < 0 || row > 2 || column < 0 || column > 2) return;  // not a cell of the grid
  {
    MixerLock lock(_mixerLock);
    // Row order: row 2, column 1 is entry 7.
    _mixerValues[size_t(3 * row + column)] = value;
  }
  valuesChangedByView();
}

void FluxelBufNode_3x3Conv::setIdentityMatrix(FluxelChannelMixerModel* editor) {
  willEditMixerValues();
  {
    // Weights and grid change under one lock, so no other thread can set a different kernel
    // between the two steps.
    MixerLock lock(_mixerLock);
    _mixerValues = kIdentity;
    if (editor) editor->setMixerFieldValues(_mixerValues.data());
  }
  valuesChangedByView();
}

void FluxelBufNode_3x3Conv::resetCustomParameterToDefault(FluxelParameter* p) {
  // Unlike setIdentityMatrix, this neither posts a notice nor raises the revision; that is left to
  // the caller.
  MixerLock lock(_mixerLock);
  _mixerValues = kIdentity;
  if (auto* view = p ? dynamic_cast<FluxelChannelMixerModel*>(p->customView()) : nullptr)
    view->setMixerFieldValues(_mixerValues.data());
}

// ----- program and render

const std::string& FluxelBufNode_3x3Conv::_conv3x3FragProgString() {
  static const std::string text = buildProgramText();  // made once, thread-safe
  return text;
}

void FluxelBufNode_3x3Conv::_recreateConvolutionShader() {
  // The old program is let go first. If the new text is rejected the member ends up null, and the
  // next render tries again.
  KRShaderRelease(_convShader);
  const std::string& text = _conv3x3FragProgString();
  KRError err{};
  _convShader = KRShaderCreateWithString(text.data(), text.size(), 1, 2, &err);
  if (!_convShader)
    foundation::logMessage("** %s: failed (%i; %s)", "_recreateConvolutionShader", int(err.code),
                           err.description ? err.description : "");
  KRErrorClear(&err);
}

void FluxelBufNode_3x3Conv::failRender(FluxelKRSurfaceRequester* session, int32_t code, const std::string& message) {
  // Clearing keeps earlier pixels in the output from passing as the result of the failed render.
  if (KRSurfaceRef output = session->outputKRSurface())
    KRSurfaceClearRegion(output, KRSurfaceGetBounds(output), KRZeroRGBA);
  session->setRenderingFailed(code, message);
}

void FluxelBufNode_3x3Conv::doBufferedKRRendering(FluxelKRSurfaceRequester* session) {
  if (!session) return;
  KRSurfaceRef output = session->outputKRSurface();
  const Values w = effectiveWeights();
  KRRGBA constant = KRZeroRGBA;
  if (session->getConstantRGBAValueForInputAtIndex(&constant, 0)) {
    // The program's result for a constant: the colour times the weights' sum.
    double sum = 0;
    // A sharpen kernel of 5 and four times -1 sums to 1 and leaves the colour unchanged; an edge
    // kernel summing to 0 gives transparent black, alpha included.
    for (float v : w) sum += v;
    const KRRGBA c = KRMakeRGBA(constant.r * sum, constant.g * sum, constant.b * sum, constant.a * sum);
    KRSurfaceClearRegion(output, KRSurfaceGetBounds(output), c);
    return;
  }
  KRTextureRef input = session->inputKRTextureAtIndex(0);
  if (!input) {
    failRender(session, 0, "no input texture");
    return;
  }
  if (!_convShader) _recreateConvolutionShader();
  if (!_convShader) {
    failRender(session, 0, "the 3x3 convolution program was not accepted");
    return;
  }
  // Each parameter takes four floats but the program reads three, so the trailing w[3] and w[6]
  // are only filler.
  const float row0[4] = {w[0], w[1], w[2], w[3]};
  const float row1[4] = {w[3], w[4], w[5], w[6]};
  const float row2[4] = {w[6], w[7], w[8], 0.0f};
  double o = getValueForFloatParamAtIndex(kSampleOffset);
  // Clamping would let NaN through, because every comparison with it is false.
  if (std::isnan(o)) o = 0;
  o = std::clamp(o, 0.0, kMaxSampleOffset);  // the class's range, not a document's
  // The same array serves both axes: with an offset of 2 the taps lie at -2, 0 and +2 pixels in x
  // and in y.
  const float offsets[4] = {float(-o), float(o), 0.0f, 0.0f};
  KRShaderSetParameterf(_convShader, 0, row0);
  KRShaderSetParameterf(_convShader, 1, row1);
  KRShaderSetParameterf(_convShader, 2, row2);
  KRShaderSetParameterf(_convShader, 3, offsets);
  KRShaderSetParameterf(_convShader, 4, offsets);
  if (!KRSurfaceCopyTextureWithShader(output, input, _convShader)) failRender(session, 0, "3x3 convolution failed");
}

foundation::Data FluxelBufNode_3x3Conv::flatDataForBufferedRenderingStruct() const {
  // Taking the effective weights means that switching normalisation on for a kernel that already
  // sums to exactly 1 leaves these bytes the same.
  const Values w = effectiveWeights();
  const float offset = float(getValueForFloatParamAtIndex(kSampleOffset));
  foundation::Data data;
  data.reserve(44);
  for (float v : w) appendFloatLE(data, v);
  appendFloatLE(data, offset);
  appendFloatLE(data, offset);
  return data;
}

// ----- archiving and copies

void FluxelBufNode_3x3Conv::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelNode::encodeWithCoder(coder);
  // The weights are stored without normalisation; that is applied again after loading, from the
  // parameter.
  const Values values = mixerValues();
  for (int i = 0; i < 9; ++i) coder.encodeFloat(values[size_t(i)], mixerKey(i));
}

void FluxelBufNode_3x3Conv::initWithCoder(foundation::KeyedUnarchiver& coder) {
  // The base class comes first, since it restores the parameter list that is examined and
  // completed below.
  FluxelNode::initWithCoder(coder);
  {
    MixerLock lock(_mixerLock);
    for (int i = 0; i < 9; ++i) _mixerValues[size_t(i)] = coder.decodeFloatForKey(mixerKey(i));
  }
  // The grid is not archived: parameter 2 gets a new one (made here when the
  // document lacks the parameter or holds another kind in its place).
  std::vector<Ref<FluxelParameter>> list = parameters();
  if (list.size() <= size_t(kMixerView)) {
    // Fills the gaps in index order: an empty list gets the boolean and then the float, a list of
    // one only the float, so the grid always lands at index 2.
    while (list.size() < size_t(kMixerView)) {
      if (list.empty()) list.push_back(FluxelParameter::makeBoolean("Normalize convolution weights", this, true));
      else list.push_back(FluxelParameter::makeFloat("Sample offset", this, 0, 16, 1, false));
    }
    list.push_back(FluxelParameter::makeCustomWithView("", this, nullptr));
    setParameters(std::move(list));
  } else if (list[kMixerView]->paramType() != kFluxelParameterType_Custom) {
    // The view stays null here; the call at the end attaches the grid once the weights are
    // decoded.
    list[kMixerView] = FluxelParameter::makeCustomWithView("", this, nullptr);
    setParameters(std::move(list));
  }
  _recreateCustomViewForMixerParam();
}

Ref<FluxelNode> FluxelBufNode_3x3Conv::copy() const {
  Ref<FluxelNode> c = FluxelNode::copy();
  auto* conv = static_cast<FluxelBufNode_3x3Conv*>(c.get());
  // The copy receives the weights first and its own grid second, so that grid shows the right
  // numbers and reports its edits to the copy, not to this node.
  const Values values = mixerValues();
  conv->_setMixerValues(values.data());
  conv->_recreateCustomViewForMixerParam();
  return c;
}
