/*
 * Grows or shrinks bright areas by letting the inherited blur passes pick an extreme of their taps
 * instead of adding them up. The size parameter is split in two: its magnitude goes to the base
 * class as the blur amount, and its sign selects the combiner text that the callbacks hand to the
 * convolver. The rest deals with archives: a key marks the current parameter layout, lists without
 * it are converted, and each decoded list is then brought to four entries.
 */
#include "nodes/buffered/FluxelBufNode_2DMinMax.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

constexpr double kMaxAspect = 8.0;
constexpr double kMaxSize = 50.0;

FluxelBufNode_2DMinMax* nodeOf(void* user) { return static_cast<FluxelBufNode_2DMinMax*>(user); }

// Any weight other than 1 would scale a tap before it is compared and so change which one wins.
void minMaxCb_generateConvolutionWeights(KRConvolverRef, double* weights, int64_t taps, void*) {
  for (int64_t i = 0; i < taps; ++i) weights[i] = 1.0;
}

void minMaxCb_getCustomCombinerInstruction(KRConvolverRef, char* buffer, size_t size, void* user) {
  FluxelConvBufNode::copyTextIntoBuffer(nodeOf(user)->combinerInstruction(), buffer, size);
}

void minMaxCb_getCustomFinisherInstruction(KRConvolverRef, char* buffer, size_t size, const char* source,
                                           const void*, void* user) {
  FluxelConvBufNode::copyTextIntoBuffer(nodeOf(user)->finishingInstructionForSourceVar(source ? source : ""), buffer,
                                        size);
}

const KRConvolverCallbacks s_blurConvCallbacks = {0, &minMaxCb_generateConvolutionWeights,
                                                  &minMaxCb_getCustomCombinerInstruction,
                                                  &minMaxCb_getCustomFinisherInstruction};

const char* const kParameterNames[] = {"Fast approximation", "Size", "Angle", "Vertical aspect"};

// Creation, conversion and repair of the list all build parameters here, so names, ranges and
// defaults agree. Any index other than the first three gives the aspect.
foundation::Ref<FluxelParameter> makeParameter(int index, FluxelNode* owner) {
  switch (index) {
    case FluxelBufNode_2DMinMax::kFastApprox: return FluxelParameter::makeBoolean("Fast approximation", owner, true);
    case FluxelBufNode_2DMinMax::kSize: return FluxelParameter::makeFloat("Size", owner, -50, 50, 5, false);
    case FluxelBufNode_2DMinMax::kAngle: return FluxelParameter::makeFloat("Angle", owner, 0, 90, 0, false);
    default: return FluxelParameter::makeFloat("Vertical aspect", owner, 0.1, 8, 1, false);
  }
}

// Accepts null, which the repair loop relies on for entries it has already taken over.
void disconnectParameter(FluxelParameter* p) {
  if (p && p->input() && p->input()->isConnected()) p->input()->disconnect();
}

std::string lowercase(std::string s) {
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII text.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const FluxelNodeClass& FluxelBufNode_2DMinMax::classDescriptor() {
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelBufNode_2DMinMax>(
      "FluxelBufNode_2DMinMax", &FluxelBufNode_GaussianBlur::classDescriptor(),
      {.displayName = "2D MinMax",
       .category = "Image",
       .description = "Chooses the minimum or maximum of neighboring pixels, thus shrinking/growing bright areas in "
                      "image.",
       .iconName = "nodeicon_2dmin",
       .parameterNames = std::vector<std::string>(std::begin(kParameterNames), std::end(kParameterNames))},
      [](const std::string& name, FluxelTree* tree) -> foundation::Ref<FluxelNode> { return create(name, tree); });
  return k;
}

foundation::Ref<FluxelBufNode_2DMinMax> FluxelBufNode_2DMinMax::create(const std::string& name, FluxelTree*) {
  auto node = makeWithDesignatedInit<FluxelBufNode_2DMinMax>(
      name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
      {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
  for (int i = 0; i < 4; ++i) node->appendParameter(makeParameter(i, node.get()));
  return node;
}

const KRConvolverCallbacks& FluxelBufNode_2DMinMax::convolverCallbacks() { return s_blurConvCallbacks; }

// Sizes of -5 and 5 both yield an amount of 5, as direction is decided in combinerInstruction. The
// aspect is kept at 0.0001 or more, so it never reaches 0.
void FluxelBufNode_2DMinMax::getConvParams(double* boxiness, double* rotation, double* amount, double* aspect,
                                           FluxelKRSurfaceRequester*) const {
  *boxiness = 0;
  const double angle = getValueForFloatParamAtIndex(kAngle);
  *rotation = std::isfinite(angle) ? angle : 0.0;
  double s = getValueForFloatParamAtIndex(kSize);
  // NaN has to be caught here because std::min would let it through. An infinite size needs no
  // test, as the limit turns it into 50.
  if (std::isnan(s)) s = 0;
  *amount = std::min(std::fabs(s), kMaxSize);  // the class's range, not a document's
  *aspect = sanitized(getValueForFloatParamAtIndex(kAspect), 0.0001, kMaxAspect);
}

void FluxelBufNode_2DMinMax::setupConvolver(KRConvolverRef convolver, bool) {
  KRConvolverSetCallbacks(convolver, &s_blurConvCallbacks, this);
  // Nearest sampling compares real pixel values; linear sampling would mix neighbours first and
  // soften the extreme.
  KRConvolverSetSampling(convolver, kKRSamplingNearest);
  // If the weights were scaled to sum 1, each of 11 taps would count only 1/11 and the chosen
  // extreme would come out far too dark.
  KRConvolverSetWeightNormalization(convolver, KRFalse);
}

bool FluxelBufNode_2DMinMax::usesFastApprox() const {
  const FluxelParameter* p = parameterAtIndex(kFastApprox);
  return p && p->boolValue();
}

void FluxelBufNode_2DMinMax::generateConvolutionWeights(double* weights, int64_t taps) {
  // The null convolver is harmless because the callback uses nothing but the weights and the
  // count.
  minMaxCb_generateConvolutionWeights(nullptr, weights, taps, this);
}

std::optional<std::string> FluxelBufNode_2DMinMax::combinerInstruction() const {
  // Zero and NaN both give MAX. So does a negative value too small for a float, since it rounds to
  // -0, which is not below 0.
  return float(getValueForFloatParamAtIndex(kSize)) < 0.0f ? "MIN" : "MAX";
}

void FluxelBufNode_2DMinMax::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelBufNode_GaussianBlur::encodeWithCoder(coder);
  // Tells initWithCoder that the list already starts with the fast approximation and holds a
  // signed size.
  coder.encodeBool(true, kIsMinMaxKey);
}

void FluxelBufNode_2DMinMax::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelBufNode_GaussianBlur::initWithCoder(coder);
  // The base class must have decoded the list by now. The repair that follows runs for current
  // archives too, as their lists can also be too long or too short.
  if (!coder.decodeBoolForKey(kIsMinMaxKey)) convertRetiredParameters(coder.archivedClassNameOfCurrentObject());
  normalizeParameterList();
}

// Expects the old layout, with the size at index 0. A size of 7 from the retired minimum class
// becomes -7 at index 1, and the parameters after it move up by one.
void FluxelBufNode_2DMinMax::convertRetiredParameters(const std::string& archivedClassName) {
  std::vector<foundation::Ref<FluxelParameter>> params = parameters();
  // An empty list has no size to convert; normalizeParameterList then builds all four defaults.
  if (params.empty()) return;
  double s = params[0]->floatValue();
  // The archived class says which operation the node did; only an archive of
  // this class without the key falls back on the node's name.
  bool minimum;
  if (archivedClassName == "FluxelBufNode_2DMin") {
    minimum = true;
  } else if (archivedClassName == "FluxelBufNode_2DMax") {
    minimum = false;
  } else {
    const std::string lower = lowercase(name());
    // A name holding both words, such as "2D MinMax", counts as maximum, and so does a name with
    // neither.
    minimum = lower.find("min") != std::string::npos && lower.find("max") == std::string::npos;
  }
  // Taking the magnitude first keeps a negative stored size from reversing the operation.
  s = minimum ? -std::fabs(s) : std::fabs(s);
  disconnectParameter(params[0].get());
  // The fresh parameter has a range down to -50, which a minimum needs. Only the number is carried
  // over; a connection that drove the old size is dropped.
  params[0] = makeParameter(kSize, this);
  params[0]->setFloatValue(float(s));
  // Done after the size is replaced, because until this insertion the size is still entry 0.
  params.insert(params.begin(), makeParameter(kFastApprox, this));
  setParameters(std::move(params));
}

void FluxelBufNode_2DMinMax::normalizeParameterList() {
  std::vector<foundation::Ref<FluxelParameter>> params = parameters();
  if (params.size() >= 4) {
    // With four or more entries the first four are kept by position and their names are not
    // checked.
    for (size_t i = 4; i < params.size(); ++i) disconnectParameter(params[i].get());
    params.resize(4);
    setParameters(std::move(params));
    return;
  }
  // Too few: the four in order, each taken by name or made with its default.
  std::vector<foundation::Ref<FluxelParameter>> ordered;
  for (int i = 0; i < 4; ++i) {
    auto it = std::find_if(params.begin(), params.end(),
                           [&](const foundation::Ref<FluxelParameter>& p) { return p && p->name() == kParameterNames[i]; });
    if (it != params.end()) {
      ordered.push_back(*it);
      // Emptying the slot keeps a reused parameter from being disconnected below. If a name occurs
      // twice, the first entry is kept and the second is disconnected.
      it->reset();
    } else {
      ordered.push_back(makeParameter(i, this));
    }
  }
  for (auto& p : params) disconnectParameter(p.get());
  setParameters(std::move(ordered));
}
