/*
 * Evaluates a cubic curve, edited by the user as a Bezier segment, on the input value. The segment
 * lives in model_, which is shown through the custom parameter and reports edits back to this node
 * as its delegate. Two switches are mirrored from the parameters into the model, so they must be
 * pushed again after loading or copying. emitProgram reads the segment and writes its coefficients
 * as literals, with an optional rescaling before the cubic and an optional power after it.
 */
#include "nodes/operators/FluxelOpNode_CubicSpline.h"

#include <cmath>

#include "nodes/operators/FluxelCurveNodeSupport.h"
#include "nodes/operators/FluxelProgramTemplate.h"
#include "nodes/operators/FluxelScalarLiteral.h"

using Support = FluxelCurveNodeSupport;
using Template = FluxelProgramTemplate;

// Saved segments are stored under this prefix; changing it would leave the curves in existing
// documents unfound.
const char* const FluxelOpNode_CubicSpline::kArchivePrefix = "FluxelOpNode_CubicSpline::";

const FluxelNodeClass& FluxelOpNode_CubicSpline::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_CubicSpline>(
      "FluxelOpNode_CubicSpline",
      {.displayName = "Cubic Curve",
       .category = "Image",
       .description = "Computes a simple cubic curve. For more control, use Bezier Curve instead.",
       .iconName = "nodeicon_bezier"});
  return k;
}

FluxelOpNode_CubicSpline::FluxelOpNode_CubicSpline(FluxelNodeInit init)
    : FluxelOperatorNode(std::move(init), {.clip = kClip}), model_(foundation::make<FluxelBezierSegmentModel>()) {
  model_->setDelegate(this);
  model_->setTag(kCurveViewTag);
}

// The model is reference counted and shared with the curve parameter, so it may outlive the node
// and must not keep a pointer to it.
FluxelOpNode_CubicSpline::~FluxelOpNode_CubicSpline() { model_->setDelegate(nullptr); }

foundation::Ref<FluxelOpNode_CubicSpline> FluxelOpNode_CubicSpline::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_CubicSpline>(name, kFluxelNodeType_Operator, {{"value"}}, {{"value"}});
  node->appendClipParameter();
  node->appendBooleanParameter("Enable X scaling", false);
  node->appendBooleanParameter("Enable X weighting", false);
  node->appendParameter(FluxelParameter::makeCustomWithView("", node.get(), node->model_));
  return node;
}

void FluxelOpNode_CubicSpline::attachCurveModel() {
  // Needed after loading and copying, where the curve parameter may have no view yet; one that
  // already has a controller is left as it is.
  if (FluxelParameter* p = param(kCurve); p && !p->customViewController()) p->setCustomView(model_);
}

void FluxelOpNode_CubicSpline::updateBezierViewPropertiesFromParameters() {
  model_->setAllowXScaling(boolParam(kXScaling));
  model_->setCurveDrawMode(boolParam(kXWeighting) ? FluxelBezierSegment::kControlsLinked
                                                  : FluxelBezierSegment::kControlsAtThirds);
}

void FluxelOpNode_CubicSpline::valueChangedForParameter(FluxelParameter* changed) {
  // The null test keeps a null argument from matching a parameter that does not exist. The model
  // is updated before the base class is told, so what runs there sees the new setting.
  if (changed && changed == param(kXScaling)) model_->setAllowXScaling(boolParam(kXScaling));
  if (changed && changed == param(kXWeighting))
    model_->setCurveDrawMode(boolParam(kXWeighting) ? FluxelBezierSegment::kControlsLinked
                                                    : FluxelBezierSegment::kControlsAtThirds);
  FluxelOperatorNode::valueChangedForParameter(changed);
}

void FluxelOpNode_CubicSpline::bezierSegmentWillBeEdited(foundation::Object*) { Support::postEditStarts(param(kCurve)); }

void FluxelOpNode_CubicSpline::bezierSegmentWasEdited(foundation::Object*) {
  // The coefficients are literals in the program text, so an edit changes the text itself. The
  // revision is raised before the change is announced.
  if (owner()) owner()->incrementRevisionID();
  Support::postValueChanged(param(kCurve));
}

void FluxelOpNode_CubicSpline::resetCustomParameterToDefault(FluxelParameter* reset) {
  model_->resetToDefaults();
  if (owner()) owner()->incrementRevisionID();
  Support::postValueChanged(reset);
}

void FluxelOpNode_CubicSpline::zoomButtonAction(int tag) {
  model_->setBounds(Support::zoomedBounds(model_->bounds(), tag));
}

// ----- archiving and copies

void FluxelOpNode_CubicSpline::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelOperatorNode::encodeWithCoder(coder);
  Support::encodeSegment(coder, model_->bezierSegment(), kArchivePrefix);
}

void FluxelOpNode_CubicSpline::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelOperatorNode::initWithCoder(coder);
  // The model is attached and its modes are set before the stored segment is applied, so the
  // stored points are written last. If no segment can be decoded, the model keeps the one it has.
  attachCurveModel();
  updateBezierViewPropertiesFromParameters();
  FluxelBezierSegment s = model_->bezierSegment();
  if (Support::decodeSegment(coder, s, kArchivePrefix)) model_->setBezierSegment(s);
}

foundation::Ref<FluxelNode> FluxelOpNode_CubicSpline::copy() const {
  foundation::Ref<FluxelNode> c = FluxelOperatorNode::copy();
  auto* cubic = static_cast<FluxelOpNode_CubicSpline*>(c.get());
  cubic->attachCurveModel();
  cubic->updateBezierViewPropertiesFromParameters();
  // The segment is passed to the copy's own model, which the copy's parameter was tied to above.
  cubic->model_->setBezierSegment(model_->bezierSegment());
  return c;
}

// ----- program text

float FluxelOpNode_CubicSpline::weightingExponent() const {
  float w = model_->weightedCubicHandleOffset();
  if (!std::isfinite(w)) w = 0;  // a segment without span has no handle offset
  // Offsets of equal size and opposite sign give reciprocal exponents: 1 gives 2, -1 gives 0.5,
  // and 0 gives 1, which leaves the curve unchanged. The result is positive for both signs.
  return float(w >= 0 ? 1.0 + w : 1.0 / (1.0 + std::fabs(w)));
}

std::optional<std::string> FluxelOpNode_CubicSpline::emitProgram() {
  const std::string in = inVar(0), out = outVar(), t = temp();
  const FluxelBezierSegment s = model_->bezierSegment();
  const Support::Cubic cy = Support::coefficients(s, 1);
  auto n = [](double v) { return Template::number(v); };
  std::string u = in, text;
  if (!boolParam(kXScaling)) {
    // Clipping applies to the value fed into the cubic, not to its result. The input is clamped in
    // place only if it already shares the output variable; otherwise a fresh temporary protects
    // it.
    if (clipEnabled()) {
      if (in != out) u = freshTemp();
      text = Template::fill("MOV_SAT %@, %@;\n", {u, in});
    }
  } else {
    if (in != out) u = freshTemp();
    const float x0 = float(s.startPoint.x), x3 = float(s.endPoint.x);
    // A segment without span maps every input to the edge: the largest
    // finite scale stands in for the infinite one.
    const double scale = 1.0 / double(x3 - x0);
    // Maps the segment's x range to 0..1. With x0 = 0.25 and x3 = 0.75 the scale is 2, so an input
    // of 0.5 gives u = 0.5.
    text = Template::fill("SUB %@, %@, %f;\nMUL%@ %@, %@, %f;\n", {u, in, n(x0), sat(), u, u, n(scale)});
  }
  // Horner's form, ((a * u + b) * u + c) * u + d. The partial sums stay in t and the output is
  // written last, because u may be the output variable and is read by all three MADs.
  text += Template::fill("MAD %@, %f, %@, %f;\nMAD %@, %@, %@, %f;\nMAD %@, %@, %@, %f;\n",
                         {t, n(cy.a), u, n(cy.b), t, t, u, n(cy.c), out, t, u, n(cy.d)});
  if (!boolParam(kXWeighting)) return text;
  const std::string e = FluxelScalarLiteral::number(weightingExponent());
  // POW takes a single component per operand, so a colour needs four of them. A scalar needs one,
  // whose result is written to the whole output.
  if (sourceIsColour(0))
    return text + Template::fill("POW %@.r, %@.r, %@;\nPOW %@.g, %@.g, %@;\nPOW %@.b, %@.b, %@;\nPOW %@.a, %@.a, %@;\n",
                                 {out, out, e, out, out, e, out, out, e, out, out, e});
  return text + Template::fill("POW %@, %@.r, %@;\n", {out, out, e});
}
