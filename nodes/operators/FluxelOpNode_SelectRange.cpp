/*
 * Builds a luminance matte as fragment program text, mirrors its settings into a range display
 * model and feeds that model a histogram. emitProgram reduces the input to one luma value, derives
 * four thresholds from centre, width and softness, and selects between 0, two ramps and 1.
 * Parameter changes reach the model through updateRangeUIFromParameters. A buffered render draws
 * the node's own pass first and may then publish a luma histogram, which returns through
 * didReceiveRenderSideResultsWithController. Parameters are looked up by index, so create must
 * append them in enum order.
 */
#include "nodes/operators/FluxelOpNode_SelectRange.h"

#include <cmath>
#include <cstring>

#include "engine/FluxelKRSurfaceRequester.h"
#include "engine/FluxelRenderKeys.h"
#include "nodes/operators/FluxelToneProgramText.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRSurface.h"

using tonetext::dotted;
using tonetext::fill;
using tonetext::number;

// DP3 leaves the weighted sum in t0.r and the scalar MOV spreads it over the result before alpha
// is set to 1; pure red gives 0.2126. RECT textures are addressed in texels, not in 0 to 1.
const char* const FluxelOpNode_SelectRange::kLuminanceProgram =
    "!!ARBfp1.0\nTEMP t0;TEX t0, fragment.texcoord[0], texture[0], RECT;DP3 t0.r, t0, {0.2126, 0.7152, 0.0722, "
    "0.0};MOV result.color, t0.r;MOV result.color.a, 1.0;END";

const FluxelNodeClass& FluxelOpNode_SelectRange::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_SelectRange>(
      "FluxelOpNode_SelectRange",
      {.displayName = "Select Tone Range",
       .category = "Composite",
       .description = "Creates a matte based on a luminance range. Useful for selecting specific tones.",
       .iconName = "nodeicon_selectrange",
       .parameterNames = std::vector<std::string>{"Center tone value", "Range width", "Edge softness",
                                                  "Show image histogram (faster if disabled)", ""}});
  return k;
}

foundation::Ref<FluxelOpNode_SelectRange> FluxelOpNode_SelectRange::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_SelectRange>(name, kFluxelNodeType_Operator, {{"input"}},
                                              {{"matte", kFluxelPortDataType_Scalar}});
  const std::vector<std::string> names = *classDescriptor().nodeParameterNames();
  node->appendFloatParameter(names[kCenter].c_str(), 0, 1, 0.5);
  node->appendFloatParameter(names[kWidth].c_str(), 0, 1, 0.1);
  node->appendFloatParameter(names[kSoftness].c_str(), 0, 1, 0.1);
  node->appendBooleanParameter(names[kHistogram].c_str(), false);
  // Must be the fifth parameter, since recreateCustomViewForRangeParam looks for it at kRangeView.
  // The update that follows copies the defaults into the new model.
  node->appendParameter(FluxelParameter::makeCustomWithView("", node.get(), node->recreateRangeParamView()));
  node->updateRangeUIFromParameters();
  return node;
}

FluxelOpNode_SelectRange::~FluxelOpNode_SelectRange() { KRShaderRelease(luminanceShader_); }

// ----- the range model

foundation::Ref<FluxelRangeSegmentModel> FluxelOpNode_SelectRange::recreateRangeParamView() {
  rangeView_ = foundation::make<FluxelRangeSegmentModel>(FluxelRect{{20, 8}, {200, 200}});
  return rangeView_;
}

void FluxelOpNode_SelectRange::recreateCustomViewForRangeParam() {
  FluxelParameter* p = param(kRangeView);
  // Does nothing when a view controller already exists, so repeated calls do not replace a model
  // that is on display.
  if (!p || p->paramType() != kFluxelParameterType_Custom || p->customViewController()) return;
  p->setCustomView(recreateRangeParamView());
  updateRangeUIFromParameters();
}

void FluxelOpNode_SelectRange::updateRangeUIFromParameters() {
  if (!rangeView_) return;
  rangeView_->setCenterValue(getValueForFloatParamAtIndex(kCenter));
  rangeView_->setRangeWidth(getValueForFloatParamAtIndex(kWidth));
  rangeView_->setEdgeSoftness(getValueForFloatParamAtIndex(kSoftness));
  // Switching the histogram off drops the old data, which would otherwise stay on display without
  // being refreshed.
  if (!boolParam(kHistogram)) rangeView_->setHistogramData(nullptr);
}

void FluxelOpNode_SelectRange::valueChangedForParameter(FluxelParameter* p) {
  updateRangeUIFromParameters();
  FluxelOperatorNode::valueChangedForParameter(p);
}

void FluxelOpNode_SelectRange::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelOperatorNode::initWithCoder(coder);
  // Runs after the base has decoded, because both the view check and the model update read the
  // restored parameters.
  recreateCustomViewForRangeParam();
}

foundation::Ref<FluxelNode> FluxelOpNode_SelectRange::copy() const {
  foundation::Ref<FluxelNode> c = FluxelOperatorNode::copy();
  // Gives the copy a range model of its own when its parameter has no view controller yet, so its
  // edits do not move the original's display. The cast relies on the base copy returning a node of
  // this same class.
  static_cast<FluxelOpNode_SelectRange*>(c.get())->recreateCustomViewForRangeParam();
  return c;
}

// ----- folding (only reached for a node whose constant-output flag was set)

float FluxelOpNode_SelectRange::floatValue() const {
  if (!cachedOutputsFloat()) return 0.0f;
  const double x = inputValue(0), c = getValueForFloatParamAtIndex(kCenter);
  const double h = getValueForFloatParamAtIndex(kWidth) * 0.5, s = std::fabs(getValueForFloatParamAtIndex(kSoftness));
  const double lo = c - h, hi = c + h;
  // With centre 0.5, width 0.1 and softness 0.1 the full range is 0.45 to 0.55 and the ramps end
  // at 0.35 and 0.65. An input of 0.4 gives (0.4 - 0.35) / 0.1 = 0.5. With zero softness these two
  // tests catch each ordinary value, so the division by s below is not reached.
  if (x < lo - s || x > hi + s) return 0.0f;
  if (x >= lo && x <= hi) return 1.0f;
  return float(x < lo ? (x - (lo - s)) / s : 1.0 - (x - hi) / s);
}

// ----- program text

std::string FluxelOpNode_SelectRange::channelOperand(int index) const {
  // Yields a single-component operand for a driven parameter: a name that dotted accepts is used
  // as it stands, any other is narrowed to its red channel.
  const std::string v = paramVar(index);
  return dotted(v) ? v : v + ".r";
}

std::optional<std::string> FluxelOpNode_SelectRange::emitProgram() {
  const std::string out = outVar(), in = inVar(0), t = temp();
  std::string text, L = in;
  if (sourceIsColour(0)) {
    L = freshTemp() + ".r";
    text += fill("DP3 %@, %@, %@; \n", {L, in, "{0.2126, 0.7152, 0.0722, 0.0}"});
  } else {
    if (!dotted(in)) foundation::logMessage("** input is not scalar (%s)", in.c_str());
    // Later instructions write the matte to out in several steps while still comparing against L,
    // so a shared variable has to be copied first. The colour branch already has its luma in a
    // fresh temporary.
    if (out == in) {  // the matte is written before the luma is last read
      L = freshTemp() + ".r";
      text += fill("MOV %@, %@; \n", {L, in});
    }
  }
  const std::string mid = isDriven(kCenter) ? channelOperand(kCenter) : number(paramValue(kCenter, 0.5));
  std::string half = number(paramValue(kWidth, 0.1) * 0.5);
  if (isDriven(kWidth)) {
    // A driven width is halved in t.y, which is also where the upper bound goes. This works
    // because t.x is computed first and the ADD reads t.y before overwriting it.
    text += fill("MUL %@.y, %@, 0.5; \n", {t, channelOperand(kWidth)});
    half = t + ".y";
  }
  const double softness = paramValue(kSoftness, 0.1);
  const std::string S = isDriven(kSoftness) ? channelOperand(kSoftness) : number(softness > 0 ? softness : 0);
  // Fills t with the thresholds: x and y are the lower and upper edge of the full range, z and w
  // the outer ends of the two ramps.
  text += fill("SUB %@.x, %@, %@; \nADD %@.y, %@, %@; \nSUB %@.z, %@.x, %@; \nADD %@.w, %@.y, %@; \n",
               {t, mid, half, t, mid, half, t, t, S, t, t, S});
  // A constant softness of zero or less gives a hard matte and avoids the reciprocal. The product
  // (L - lower) * (upper - L) is negative only outside the range, and CMP turns that into 0. For
  // the range 0.45 to 0.55, L = 0.6 gives 0.15 * -0.05, hence 0, while an L exactly on an edge
  // gives 1.
  if (!isDriven(kSoftness) && !(softness > 0))
    return text + fill("SUB %@.y, %@, %@.z; \nSUB %@.z, %@.w, %@; \nMUL %@.y, %@.y, %@.z; \nCMP %@, %@.y, 0.0, 1.0; \n",
                       {t, L, t, t, t, L, t, t, t, out, t});
  const std::string u = freshTemp();
  std::string R = number(1.0 / softness);
  if (isDriven(kSoftness)) {
    // The small offset keeps RCP away from zero where a driven softness reaches 0.
    text += fill("ADD %@.x, %@, 0.000001; \nRCP %@.x, %@.x; \n", {u, S, u, u});
    R = u + ".x";
  }
  // u.y is the rising ramp and u.z, on the next line, the falling one. Both are computed for each
  // pixel and may leave 0 to 1; the comparisons below decide where each applies.
  text += fill("SUB %@.y, %@, %@.z; \nMUL %@.y, %@.y, %@; \n", {u, L, t, u, u, R});
  text += fill("SUB %@.z, %@, %@.y; \nMUL %@.z, %@.z, %@; \nSUB %@.z, 1.0, %@.z; \n", {u, L, t, u, u, R, u, u});
  // CMP takes its second operand when the first is negative, so these four steps go up through the
  // thresholds and each either keeps out or replaces it. Their order matters: at L = 0.6 with the
  // default settings, out becomes 2.5, then 1, then the falling ramp's 0.5, and the last step
  // keeps 0.5 because L is below 0.65.
  text += fill("SUB %@.w, %@, %@.z; \nCMP %@, %@.w, 0.0, %@.y; \n", {u, L, t, out, u, u});
  text += fill("SUB %@.w, %@, %@.x; \nCMP %@, %@.w, %@, 1.0; \n", {u, L, t, out, u, out});
  text += fill("SUB %@.w, %@, %@.y; \nCMP %@, %@.w, %@, %@.z; \n", {u, L, t, out, u, out, u});
  text += fill("SUB %@.w, %@, %@.w; \nCMP %@, %@.w, %@, 0.0; \n", {u, L, t, out, u, out});
  return text;
}

// ----- buffered pass and side results

void FluxelOpNode_SelectRange::doBufferedKRRendering(FluxelKRSurfaceRequester* requester) {
  if (!requester) return;
  KRTextureRef texture = requester->inputKRTextureAtIndex(0);
  FluxelHistogramReadback::drawOwnPass(*requester, *this);
  // Publishing needs an input texture as well as a viewer that asks for the data; the node's own
  // pass is drawn either way.
  if (texture && FluxelHistogramReadback::monitoringOffered(*requester)) publishLumaHistogram(*requester, texture);
}

void FluxelOpNode_SelectRange::publishLumaHistogram(FluxelKRSurfaceRequester& requester, KRTextureRef texture) {
  static const char* const kCaller = "-[FluxelOpNode_SelectRange doBufferedKRRendering:]";
  KRSurfaceRef luma = requester.getTemporaryKRSurface();
  if (!luma) return;
  // The shader is created on first use and kept for later renders until the destructor releases
  // it.
  if (!luminanceShader_)
    luminanceShader_ = KRShaderCreateWithString(kLuminanceProgram, std::strlen(kLuminanceProgram), 1, 0, nullptr);
  if (!luminanceShader_) {
    // Without the luma program the copy would be the raw image: publish nothing
    // rather than colour counts presented as luma. The next render tries again.
    foundation::logMessage("** %s: could not create luminance shader", kCaller);
    return;
  }
  KRSurfaceCopyTextureWithShader(luma, texture, luminanceShader_);
  // The flush stands between drawing the luma and handing its texture to the readback, so the
  // histogram is taken from the finished copy.
  KRSurfaceFlush(luma);
  readback_.publish(requester, KRSurfaceGetTexture(luma), kCaller);
}

void FluxelOpNode_SelectRange::didReceiveRenderSideResultsWithController(const foundation::Dictionary& results,
                                                                         foundation::Object*) {
  const foundation::Value* value = results.find(kFluxelRenderDataKey_SideBusMonitoring);
  // Results without side bus data leave the current histogram in place.
  if (const foundation::Data* data = value ? value->asData() : nullptr; data && rangeView_)
    rangeView_->setHistogramData(data);
}
