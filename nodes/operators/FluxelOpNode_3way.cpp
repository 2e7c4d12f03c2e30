/*
 * Builds the program of the three-range colour corrector and keeps its curves and wheel colours
 * through editing, archiving and copying. The curves live in model_, which has the node as its
 * delegate, and the wheel colours in wheels_, outside the parameter values; encoding, decoding and
 * copying therefore each handle both explicitly. Edits raise the owner's revision ID and post a
 * value change, and emitProgram() reads the curves, wheels and parameters afresh.
 */
#include "nodes/operators/FluxelOpNode_3way.h"

#include <cmath>

#include "nodes/operators/FluxelCurveNodeSupport.h"
#include "nodes/operators/FluxelProgramTemplate.h"
#include "nodes/operators/FluxelScalarLiteral.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

using Support = FluxelCurveNodeSupport;
using Template = FluxelProgramTemplate;

const char* const FluxelOpNode_3way::kArchivePrefix = "FluxelOpNode_3way::";

namespace {

// Rows follow wheels_: low, mid, high. The strings are archive keys, so with a renamed one the
// component stored in existing documents would be skipped on decoding.
const char* const kWheelKeys[3][3] = {{"lowR", "lowG", "lowB"}, {"midR", "midG", "midB"}, {"highR", "highG", "highB"}};

std::string n(double v) { return Template::number(v); }

}  // namespace

const FluxelNodeClass& FluxelOpNode_3way::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_3way>("FluxelOpNode_3way", {.displayName = "3 Way CC",
                                                                                    .category = "Image",
                                                                                    .description = "3 way color corrector",
                                                                                    .iconName = "nodeicon_color"});
  return k;
}

FluxelOpNode_3way::FluxelOpNode_3way(FluxelNodeInit init)
    : FluxelOperatorNode(std::move(init), {.clip = kClip}), model_(foundation::make<FluxelBezier3wayModel>()) {
  model_->setDelegate(this);
  model_->setAllowXScaling(true);
}

// The model is reference counted and also handed to the curve parameter, so it can outlive the
// node; clearing the delegate keeps it from calling a destroyed object.
FluxelOpNode_3way::~FluxelOpNode_3way() { model_->setDelegate(nullptr); }

foundation::Ref<FluxelOpNode_3way> FluxelOpNode_3way::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_3way>(name, kFluxelNodeType_Operator, {{"value"}}, {{"value"}});
  node->appendClipParameter();
  node->appendPopupParameter("Conversion function", {"Rec. 709 (HD)", "Rec. 601 (SD)"}, 0);
  node->appendFloatParameter("Input black", 0, 1, 0);
  node->appendFloatParameter("Input white", 0, 1, 1);
  // The order fixes the parameter indices: High takes 4 to 6, Mid 7 to 9 and Low 10 to 12,
  // matching the public enum. The private range numbers and wheels_ run the other way, low first.
  for (const char* range : {"High", "Mid", "Low"}) {
    const std::string r = range;
    node->appendFloatParameter((r + " color").c_str(), 0, 2, 1, true);
    node->appendFloatParameter((r + " add").c_str(), -1, 1, 0, true);
    node->appendFloatParameter((r + " saturation").c_str(), 0, 2, 1);
  }
  node->createBezierParam();
  return node;
}

void FluxelOpNode_3way::createBezierParam() {
  // The empty name is what initWithCoder() uses to recognise this parameter in a decoded list, so
  // it must stay empty and last.
  appendParameter(FluxelParameter::makeCustomWithView("", this, model_));
}

// ----- wheels and editing

void FluxelOpNode_3way::setWheel(int which, float r, float g, float b, int colourParam) {
  // Stores the colour in the wheel only; the colour parameter keeps its value and merely serves to
  // announce the change. A node without an owner has no revision to raise.
  wheels_[which] = {r, g, b};
  if (owner()) owner()->incrementRevisionID();
  Support::postValueChanged(param(colourParam));
}

void FluxelOpNode_3way::setWheel1RedGreenBlue(float r, float g, float b) { setWheel(kHigh, r, g, b, kHighColor); }
void FluxelOpNode_3way::setWheel2RedGreenBlue(float r, float g, float b) { setWheel(kMid, r, g, b, kMidColor); }
void FluxelOpNode_3way::setWheel3RedGreenBlue(float r, float g, float b) { setWheel(kLow, r, g, b, kLowColor); }

// Announces the start of an edit only; the revision rises in bezierSegmentWasEdited(), once the
// segment has changed.
void FluxelOpNode_3way::bezierSegmentWillBeEdited(foundation::Object*) { Support::postEditStarts(param(kCurves)); }

void FluxelOpNode_3way::bezierSegmentWasEdited(foundation::Object*) {
  if (owner()) owner()->incrementRevisionID();
  Support::postValueChanged(param(kCurves));
}

void FluxelOpNode_3way::zoomButtonAction(int tag) { model_->setBounds(Support::zoomedBounds(model_->bounds(), tag)); }

// ----- archiving and copies

void FluxelOpNode_3way::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelOperatorNode::encodeWithCoder(coder);
  // Both segments share the prefix, and the suffixes "l" and "h" keep their keys apart.
  // initWithCoder() must use the same pairs.
  Support::encodeSegment(coder, model_->bezierSegmentLo(), kArchivePrefix, "l");
  Support::encodeSegment(coder, model_->bezierSegmentHi(), kArchivePrefix, "h");
  for (int w = 0; w < 3; ++w) {
    coder.encodeFloat(wheels_[w].r, kWheelKeys[w][0]);
    coder.encodeFloat(wheels_[w].g, kWheelKeys[w][1]);
    coder.encodeFloat(wheels_[w].b, kWheelKeys[w][2]);
  }
}

void FluxelOpNode_3way::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelOperatorNode::initWithCoder(coder);
  // The curve parameter is made anew: an unnamed last parameter is the old one.
  if (!parameters().empty()) {
    const std::string& last = parameters().back()->name();
    // Without this removal the list would hold two curve parameters after createBezierParam(). A
    // named last parameter is kept and logged, and the new one goes behind it.
    if (last.empty()) {
      std::vector<foundation::Ref<FluxelParameter>> list = parameters();
      list.pop_back();
      setParameters(std::move(list));
    } else {
      foundation::logMessage("  *** cubic -initwithcoder warning: decoded bez param has a name (%s)", last.c_str());
    }
  }
  createBezierParam();
  model_->setAllowXScaling(true);
  model_->setCurveDrawMode(FluxelBezierSegment::kControlsAtThirds);
  // Decoding works on copies of the current segments, and the model takes one only on success, so
  // a failed decode leaves that curve as it was.
  FluxelBezierSegment lo = model_->bezierSegmentLo(), hi = model_->bezierSegmentHi();
  if (Support::decodeSegment(coder, lo, kArchivePrefix, "l")) model_->setBezierSegmentLo(lo);
  if (Support::decodeSegment(coder, hi, kArchivePrefix, "h")) model_->setBezierSegmentHi(hi);
  for (int w = 0; w < 3; ++w) {
    // A component missing from the archive keeps its present value, which is 1 on a newly made
    // node.
    float* rgb[3] = {&wheels_[w].r, &wheels_[w].g, &wheels_[w].b};
    for (int c = 0; c < 3; ++c)
      if (coder.containsValueForKey(kWheelKeys[w][c])) *rgb[c] = coder.decodeFloatForKey(kWheelKeys[w][c]);
  }
}

foundation::Ref<FluxelNode> FluxelOpNode_3way::copy() const {
  foundation::Ref<FluxelNode> c = FluxelOperatorNode::copy();
  auto* copy = static_cast<FluxelOpNode_3way*>(c.get());
  // The view must be the copy's own model; with the source's model, editing one node's curves
  // would change the other's.
  if (FluxelParameter* p = copy->param(kCurves); p && !p->customViewController()) p->setCustomView(copy->model_);
  copy->model_->setAllowXScaling(true);
  copy->model_->setCurveDrawMode(FluxelBezierSegment::kControlsAtThirds);
  copy->model_->setBezierSegmentLo(model_->bezierSegmentLo());
  copy->model_->setBezierSegmentHi(model_->bezierSegmentHi());
  for (int w = 0; w < 3; ++w) copy->wheels_[w] = wheels_[w];
  return c;
}

// ----- program text

std::string FluxelOpNode_3way::colourOperand(int range) const {
  // Indexed by range, low first, unlike the parameter order.
  static const int kColourParams[3] = {kLowColor, kMidColor, kHighColor};
  const int index = kColourParams[range];
  if (isDriven(index)) return paramVar(index);
  const Wheel& w = wheels_[range];
  return foundation::format("{%f, %f, %f, 1.0}", double(w.r), double(w.g), double(w.b));
}

std::string FluxelOpNode_3way::saturationText(int range, const std::string& dest, const std::string& source,
                                              std::string* result, const float* l) const {
  static const int kSatParams[3] = {kLowSat, kMidSat, kHighSat};
  const float s = float(paramValue(kSatParams[range], 1.0));
  // Full saturation needs no instructions: *result then names the source, and the caller goes on
  // reading that register instead of dest.
  if (s == 1.0f) {
    *result = source;
    return "";
  }
  *result = dest;
  // Each row blends the luma weights with the identity matrix, so it sums to 1 and greys stay
  // unchanged. For s = 0.5 and Rec. 709 the red row is 0.6063, 0.3576, 0.0361. dest must differ
  // from source, because red is written before green and blue are computed from the source.
  const float k = 1.0f - s;
  return Template::fill(
      "DP3 %@.r, %@, {%f, %f, %f, 0.0}; \nDP3 %@.g, %@, {%f, %f, %f, 0.0}; \nDP3 %@.b, %@, {%f, %f, %f, 0.0}; \n",
      {dest, source, n(k * l[0] + s), n(k * l[1]), n(k * l[2]), dest, source, n(k * l[0]), n(k * l[1] + s),
       n(k * l[2]), dest, source, n(k * l[0]), n(k * l[1]), n(k * l[2] + s)});
}

std::optional<std::string> FluxelOpNode_3way::emitProgram() {
  const std::string realIn = inVar(0), out = outVar();
  const std::string tA = temp(), tB = freshTemp();
  // Levels: the input is only read; v stands for it from here on.
  auto level = [](double v) {
    // The levels go through a 2.2 power, the counterpart of the 0.454545 power applied to luma
    // below: 0.5 becomes about 0.218. Results under 0.0001 are raised to it, so black 0 gives
    // 0.0001 and a scale of about 1.0001.
    const float k = float(std::pow(v, 2.2));
    return k < 0.0001f ? 0.0001f : k;
  };
  const float kb = level(paramValue(kInputBlack, 0)), kw = level(paramValue(kInputWhite, 1));
  const double scale = 1.0 / (double(kw) - double(kb));  // equal levels: the largest finite scale
  const std::string v = freshTemp();
  const std::string levels = Template::fill("MAD %@.rgb, %@, %f, %f;\n", {v, realIn, n(scale), n(-kb * scale)});
  static const float kRec709[3] = {0.2126f, 0.7152f, 0.0722f}, kRec601[3] = {0.299f, 0.587f, 0.114f};
  const float* luma = popupIndex(kFunction) == 0 ? kRec709 : kRec601;
  const FluxelBezierSegment lo = model_->bezierSegmentLo(), hi = model_->bezierSegmentHi();
  const Support::Cubic cl = Support::coefficients(lo, 1), ch = Support::coefficients(hi, 1);
  std::string xRange, swizzle;
  // When both curves run from x = 0 to x = 1, luma can serve directly as the parameter of both, so
  // the rescaling instruction is dropped.
  const bool unitSpans = lo.startPoint.x == 0 && lo.endPoint.x == 1 && hi.startPoint.x == 0 && hi.endPoint.x == 1;
  if (unitSpans) {
    swizzle = ".x";
  } else {
    // Rescales luma to each curve's own span and clamps it, low in .b and high in .a. A span from
    // 0.2 to 0.7 has scale 2 and offset -0.4, so luma 0.45 becomes 0.5. The empty swizzle then
    // lets each component read its own parameter.
    const float sL = 1.0f / float(lo.endPoint.x - lo.startPoint.x), sH = 1.0f / float(hi.endPoint.x - hi.startPoint.x);
    xRange = Template::fill("MAD_SAT %@.ba, %@.x, {0.0, 0.0, %f, %f}, {0.0, 0.0, %f, %f};\n",
                            {tA, tA, n(sL), n(sH), n(-float(lo.startPoint.x) * sL), n(-float(hi.startPoint.x) * sH)});
  }
  // The low range can saturate into tA, where only alpha, the high weight, is still needed. By the
  // time high and mid are corrected, both tA and tB hold live colours, so those two need a third
  // register.
  const bool needsTS = paramValue(kMidSat, 1.0) != 1.0 || paramValue(kHighSat, 1.0) != 1.0;
  const std::string tS = needsTS ? freshTemp() : std::string();
  std::string lowResult, highResult, midResult;
  const std::string lowSat = saturationText(kLow, tA, tB, &lowResult, luma);
  const std::string highSat = saturationText(kHigh, tS, tA, &highResult, luma);
  const std::string midSat = saturationText(kMid, tS, tB, &midResult, luma);
  const std::string cLow = colourOperand(kLow), cMid = colourOperand(kMid), cHigh = colourOperand(kHigh);
  const std::string aLow = valueText(kLowAdd, 0), aMid = valueText(kMidAdd, 0), aHigh = valueText(kHighAdd, 0);
  // The cubics are evaluated together as ((a * x + b) * x + c) * x + d, low in .b and high in .a;
  // the low weight then moves to tB.a, so later .rgb writes leave both weights intact. The
  // weighted low and high colours add up in tA.rgb before mid is added. Mid gets 1 - (low + high),
  // clamped: 0.3 and 0.5 leave 0.2, while 0.7 and 0.6 leave 0. The arguments must follow the
  // placeholders exactly.
  std::string text = Template::fill(
      "%@DP3 %@.x, %@, {%f, %f, %f, 0.0}; \nPOW_SAT %@.x, %@.x, %@; \n"
      "%@MAD %@.ba, %@%@, {0.0, 0.0, %f, %f}, {0.0, 0.0, %f, %f};\nMAD %@.ba, %@, %@%@, {0.0, 0.0, %f, %f};\n"
      "MAD_SAT %@, %@, %@%@, {0.0, 0.0, %f, %f};\nMOV %@.a, %@.b; \n"
      "MAD %@.rgb, %@, %@, %@; \n%@MUL %@.rgb, %@, %@.a; \n"
      "MAD %@.rgb, %@, %@, %@; \n%@MAD %@.rgb, %@, %@.a, %@; \n"
      "ADD %@.a, %@.a, %@.a; \nSUB_SAT %@.a, 1.0, %@.a; \n"
      "MAD %@.rgb, %@, %@, %@; \n%@MAD%@ %@.rgb, %@, %@.a, %@; \n",
      {levels, tA, v, n(luma[0]), n(luma[1]), n(luma[2]), tA, tA, FluxelScalarLiteral::number(0.454545),
       xRange, tB, tA, swizzle, n(cl.a), n(ch.a), n(cl.b), n(ch.b), tB, tB, tA, swizzle, n(cl.c), n(ch.c),
       tA, tB, tA, swizzle, n(cl.d), n(ch.d), tB, tA,
       tB, v, cLow, aLow, lowSat, tB, lowResult, tB,
       tA, v, cHigh, aHigh, highSat, tA, highResult, tA, tB,
       tA, tA, tB, tA, tA,
       tB, v, cMid, aMid, midSat, sat(), out, midResult, tA, tA});
  // The text writes only out.rgb, so alpha is copied from the input unless both are the same
  // register.
  if (out != realIn) text += Template::fill("MOV %@.a, %@.a;\n", {out, realIn});
  return text;
}
