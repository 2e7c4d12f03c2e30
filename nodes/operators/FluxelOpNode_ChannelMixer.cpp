/*
 * Holds nine mixing weights and turns them into program text with one DP3 line per output channel.
 * Cell edits and the identity command change the weights under the mixer lock, then raise the
 * owner's revision and post a notification once that lock is released. Program generation and
 * archiving work from copies taken under the same lock. Because the weights are not parameters,
 * archiving, decoding and copying carry them by hand, and the last two then rebuild the matrix
 * entry model from them.
 */
#include "nodes/operators/FluxelOpNode_ChannelMixer.h"

#include <cmath>
#include <cstring>

#include "nodes/operators/ColorMatrixOps.h"
#include "nodes/operators/FluxelToneProgramText.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"

using foundation::Ref;
using tonetext::fill;
using tonetext::number;
using MixerLock = std::lock_guard<std::recursive_mutex>;

const char* const FluxelOpNode_ChannelMixer::kLegacyMixKey = "FluxelOpNode_ChannelMixer::mix";

const FluxelNodeClass& FluxelOpNode_ChannelMixer::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_ChannelMixer>(
      "FluxelOpNode_ChannelMixer", {.displayName = "Channel Mixer",
                                    .category = "Channels",
                                    .description = "Mixes the input RGB color according to the 3 x 3 transform matrix.",
                                    .iconName = "nodeicon_channelmix"});
  return k;
}

// The append order fixes the parameter indexes: switch 0, opacity 1, matrix view 2. The weights
// are set before createMixerView because it copies them into the new model.
Ref<FluxelOpNode_ChannelMixer> FluxelOpNode_ChannelMixer::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_ChannelMixer>(
      name, kFluxelNodeType_Operator, {{"input"}, {"red mix values"}, {"green mix values"}, {"blue mix values"}},
      {{"color"}});
  node->appendBooleanParameter("Inverse transform", false);
  node->appendOpacityParameter();
  node->setMixerValuesUnlocked(kIdentity.data());
  node->appendParameter(FluxelParameter::makeCustomWithView("", node.get(), node->createMixerView()));
  return node;
}

FluxelOpNode_ChannelMixer::~FluxelOpNode_ChannelMixer() {
  // The model may outlive the node (a view may hold it); it must not call back.
  if (FluxelChannelMixerModel* view = mixerView()) view->setDelegate(nullptr);
}

std::string FluxelOpNode_ChannelMixer::mixerKey(int i) { return "FluxelChannelMixer_m_" + std::to_string(i); }

// ----- weights

FluxelOpNode_ChannelMixer::Values FluxelOpNode_ChannelMixer::mixerValues() const {
  // The result is a copy, so a caller sees nine weights from one moment even while another thread
  // edits a cell.
  MixerLock lock(mixerLock_);
  return values_;
}

// Reads nine floats from the pointer and leaves the entry model as it was, which is why copy()
// rebuilds the model afterwards.
void FluxelOpNode_ChannelMixer::setMixerValuesUnlocked(const float* values) {
  std::memcpy(values_.data(), values, sizeof(float) * values_.size());
}

// ----- the matrix entry model

Ref<FluxelChannelMixerModel> FluxelOpNode_ChannelMixer::createMixerView() {
  auto view = foundation::make<FluxelChannelMixerModel>(
      FluxelRect{{0, 0}, {FluxelChannelMixerModel::kDefaultWidth, double(FluxelChannelMixerModel::defaultHeight())}});
  view->setDelegate(this);
  view->setMixerFieldValues(values_.data());
  return view;
}

void FluxelOpNode_ChannelMixer::recreateCustomViewForMixerParam() {
  if (FluxelParameter* p = param(kMixerView)) {
    // The old model is detached before it is replaced: a view may still hold it, and its edits
    // would otherwise keep reaching this node.
    if (FluxelChannelMixerModel* old = mixerView()) old->setDelegate(nullptr);
    p->setCustomView(createMixerView());
  }
}

FluxelChannelMixerModel* FluxelOpNode_ChannelMixer::mixerView() const {
  FluxelParameter* p = param(kMixerView);
  // Null when the parameter is absent, has no custom view or holds a view of another kind, so
  // callers test the result.
  return p ? dynamic_cast<FluxelChannelMixerModel*>(p->customView()) : nullptr;
}

// ----- delegate operations

void FluxelOpNode_ChannelMixer::willEditMixerValues() {
  foundation::NotificationCenter::defaultCenter().post(FluxelCustomParamUIStartActionNotification, param(kMixerView));
}

void FluxelOpNode_ChannelMixer::valuesChangedByView() {
  // The revision rises before the notification goes out, so an observer that looks at it finds the
  // new value. A node without an owner just posts.
  if (owner()) owner()->incrementRevisionID();
  foundation::NotificationCenter::defaultCenter().post(FluxelParameterValueChangedNotification, param(kMixerView));
}

void FluxelOpNode_ChannelMixer::mixerValuesEditedAtRowColumnValue(FluxelChannelMixerModel*, int32_t row,
                                                                  int32_t column, float value) {
  if (row < 0 || row > 2 || column < 0 || column > 2) return;  // not a cell of the matrix
  {
    // Row 1, column 2 lands in entry 5. The inner scope ends the lock before valuesChangedByView,
    // so this call does not hold it while posting.
    MixerLock lock(mixerLock_);
    values_[size_t(3 * row + column)] = value;
  }
  valuesChangedByView();
}

// Unlike a cell edit, this posts the start notification itself, before a weight changes. With a
// null editor the weights are still reset.
void FluxelOpNode_ChannelMixer::setIdentityMatrix(FluxelChannelMixerModel* editor) {
  willEditMixerValues();
  {
    MixerLock lock(mixerLock_);
    values_ = kIdentity;
    if (editor) editor->setMixerFieldValues(values_.data());
  }
  valuesChangedByView();
}

// Resets weights and model under one lock, but posts nothing and leaves the revision alone, unlike
// setIdentityMatrix.
void FluxelOpNode_ChannelMixer::resetCustomParameterToDefault(FluxelParameter* p) {
  MixerLock lock(mixerLock_);
  values_ = kIdentity;
  if (auto* view = p ? dynamic_cast<FluxelChannelMixerModel*>(p->customView()) : nullptr)
    view->setMixerFieldValues(values_.data());
}

// ----- archiving and copies

void FluxelOpNode_ChannelMixer::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelTestedOperatorNode::encodeWithCoder(coder);
  // One snapshot feeds all nine keys, so an edit made during the loop cannot put a half-changed
  // matrix into the document.
  const Values values = mixerValues();
  for (int i = 0; i < 9; ++i) coder.encodeFloat(values[size_t(i)], mixerKey(i));
}

void FluxelOpNode_ChannelMixer::readMixerValues(foundation::KeyedUnarchiver& coder) {
  // The old key wins when it is present; the nine separate keys are then not read.
  if (!coder.containsValueForKey(kLegacyMixKey)) {
    for (int i = 0; i < 9; ++i) values_[size_t(i)] = coder.decodeFloatForKey(mixerKey(i));
    return;
  }
  const foundation::Data data = coder.decodeDataForKey(kLegacyMixKey);
  if (data.size() != 36) coder.failWithError("invalid decoded mixer data size");
  for (size_t i = 0; i < 9; ++i) {
    // Shifts give the same value on a host of either byte order: bytes 00 00 80 3F become
    // 0x3F800000, which memcpy turns into 1.0.
    const uint32_t bits = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                          uint32_t(data[4 * i + 3]) << 24;
    std::memcpy(&values_[i], &bits, sizeof bits);
  }
}

std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelOpNode_ChannelMixer::parameterUpgrades() const {
  // Documents from before "Effect opacity" hold the switch and the view.
  return {{2, kOpacity, [](FluxelNode* owner) { return FluxelParameter::effectOpacityParamWithOwner(owner); }}};
}

// Needs the weights decoded first, because the rebuilt model is filled from them.
void FluxelOpNode_ChannelMixer::upgradeDecodedPortsAndView() {
  std::vector<Ref<FluxelParameter>> list = parameters();
  // A list of two gets the custom parameter at index 2. It starts without a view, which
  // recreateCustomViewForMixerParam supplies below.
  if (list.size() <= size_t(kMixerView)) {
    list.push_back(FluxelParameter::makeCustomWithView("", this, nullptr));
    setParameters(std::move(list));
  } else if (list[kMixerView]->paramType() != kFluxelParameterType_Custom) {
    list[kMixerView] = FluxelParameter::makeCustomWithView("", this, nullptr);
    setParameters(std::move(list));
  }
  recreateCustomViewForMixerParam();
  // The order matters: emitProgram looks for the input of a row at kRedMix + row.
  if (inputCount() == 1) {  // documents from before the row inputs
    insertInputPort(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "red mix values"), 1);
    insertInputPort(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "green mix values"), 2);
    insertInputPort(foundation::make<FluxelInput>(kFluxelPortDataType_Color, "blue mix values"), 3);
  }
}

void FluxelOpNode_ChannelMixer::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelTestedOperatorNode::initWithCoder(coder);
  readMixerValues(coder);
  upgradeDecodedPortsAndView();
}

Ref<FluxelNode> FluxelOpNode_ChannelMixer::copy() const {
  Ref<FluxelNode> c = FluxelTestedOperatorNode::copy();
  auto* mixer = static_cast<FluxelOpNode_ChannelMixer*>(c.get());
  // The weights are taken under the source's lock, then written to the copy with the unlocked
  // setter. The copy's model is rebuilt last so that it shows them and reports to the copy.
  const Values values = mixerValues();
  mixer->setMixerValuesUnlocked(values.data());
  mixer->recreateCustomViewForMixerParam();
  return c;
}

// ----- no-op and program text

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_ChannelMixer::decideNoop() {
  if (opacitySettledAtZero()) return noop(port(kInput));
  // A connected row replaces its weights, so identity weights would prove nothing.
  if (connected(kRedMix) || connected(kGreenMix) || connected(kBlueMix)) return notNoop();
  // The inverse switch needs no test, as the identity is its own inverse. The comparison is exact:
  // a weight of 0.9999 still emits a program.
  return mixerValues() == kIdentity ? noop(port(kInput)) : notNoop();
}

FluxelOpNode_ChannelMixer::Values FluxelOpNode_ChannelMixer::programMatrix() const {
  MixerLock lock(mixerLock_);
  Values m{};
  if (!boolParam(kInverse)) {
    m = values_;
  } else {
    float in[16] = {0}, inverse[16] = {0};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) in[4 * r + c] = values_[size_t(3 * r + c)];
    // The weights fill the upper left of a 4x4 matrix, which would be singular without this corner
    // entry. A red weight of 2 in an otherwise identity matrix inverts to 0.5.
    in[15] = 1.0f;
    if (invert_matrix_3d_general(in, inverse))
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[size_t(3 * r + c)] = inverse[4 * r + c];
  }
  // An infinite or NaN entry would not print as a usable number in the program text.
  for (float& v : m)
    if (!std::isfinite(v)) v = 0.0f;
  return m;
}

std::optional<std::string> FluxelOpNode_ChannelMixer::emitProgram() {
  const std::string out = outVar(), in = inVar(kInput);
  // A source that is not a colour passes through unmixed; weights, row inputs and opacity play no
  // part.
  if (!sourceIsColour(kInput)) return fill("MOV %@, %@; \n", {out, in});
  const Values m = programMatrix();
  // Each row reads the whole input colour, so writing red in place would spoil the green and blue
  // rows. The rows then go to a temporary.
  const std::string w = in == out ? temp() : out;
  // Built here but appended after the three rows: opacity · mixed + (1 − opacity) · input.
  const std::string mix = opacitySettledAtOne() ? std::string()
                                                : fill("LRP %@, %@, %@, %@; \n", {w, opacityText(), w, in});
  static const char* const kChannel[3] = {"r", "g", "b"};
  std::string text;
  for (int row = 0; row < 3; ++row) {
    const std::string dest = w + "." + kChannel[row];
    // A connected row is used as it comes, untouched by the inverse switch. Constant weights {0.5,
    // 0.5, 0} with input (0.2, 0.6, 0.9) give 0.4.
    if (connected(kRedMix + row))
      text += fill("DP3 %@, %@, %@; \n", {dest, in, inVar(kRedMix + row)});
    else
      text += fill("DP3 %@, %@, {%f, %f, %f, 0.0}; \n",
                   {dest, in, number(m[size_t(3 * row)]), number(m[size_t(3 * row + 1)]), number(m[size_t(3 * row + 2)])});
  }
  text += mix;
  // The rows write no alpha and the blend would mix in a stale one, so the input's alpha is copied
  // last.
  if (w == out) return text + fill("MOV %@.a, %@.a;\n", {out, in});
  return text + fill("MOV %@.rgb, %@;\n", {out, w});
}
