/*
 * Keeps a cubic Bezier segment, its editor model and six numeric parameters in step, and writes
 * the program that evaluates the curve. The model holds the authoritative segment: editor changes
 * flow from it to the parameters, and posted parameter changes flow back through
 * numericParamValueChanged(). Nodes that are created, unarchived or copied each attach their own
 * model to the curve parameter and then start listening. emitProgram() uses CPU-computed
 * coefficients while no numeric parameter is driven, and otherwise computes them in the program.
 */
#include "nodes/operators/FluxelOpNode_Bezier.h"

#include "nodes/operators/FluxelCurveNodeSupport.h"
#include "nodes/operators/FluxelProgramTemplate.h"
#include "platform/foundation/Format.h"

using Support = FluxelCurveNodeSupport;
using Template = FluxelProgramTemplate;

// Used for both writing and reading the segment; a change here would keep saved segments from
// being found.
const char* const FluxelOpNode_Bezier::kArchivePrefix = "FluxelOpNode_Bezier::";

const FluxelNodeClass& FluxelOpNode_Bezier::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_Bezier>(
      "FluxelOpNode_Bezier",
      {.displayName = "Bezier Curve",
       .category = "Image",
       .description = "Computes an approximated Bezier curve. Useful for manipulating an image's tones.",
       .iconName = "nodeicon_bezier"});
  return k;
}

FluxelOpNode_Bezier::FluxelOpNode_Bezier(FluxelNodeInit init)
    : FluxelOperatorNode(std::move(init), {.clip = kClip}), model_(foundation::make<FluxelBezierSegmentModel>()) {
  // The model points back at this node, which is why the destructor has to clear the delegate.
  model_->setDelegate(this);
  model_->setTag(kCurveViewTag);
  model_->setCurveDrawMode(FluxelBezierSegment::kControlsFollow);
}

FluxelOpNode_Bezier::~FluxelOpNode_Bezier() { model_->setDelegate(nullptr); }  // an editor may keep the model

foundation::Ref<FluxelOpNode_Bezier> FluxelOpNode_Bezier::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_Bezier>(name, kFluxelNodeType_Operator, {{"value"}}, {{"value"}});
  // The append order fixes the indexes: clip 0, curve 1, then the numeric parameters 2 to 7.
  // Listening comes last because observers are registered on existing parameters.
  node->appendClipParameter();
  node->appendParameter(FluxelParameter::makeCustomWithView("", node.get(), node->model_));
  node->addNumericParams();
  node->listenToNumericParamChanges();
  return node;
}

// Also called when unarchiving a node that has only the clip and curve parameters, so the new ones
// land on indexes 2 to 7 there too. The defaults given here are replaced at once by the model's
// points.
void FluxelOpNode_Bezier::addNumericParams() {
  appendFloatParameter("Black point Y", -1, 1, 0.0);
  appendFloatParameter("Point 1 X", 0, 1, 0.0);
  appendFloatParameter("Point 1 Y", -1, 1, 0.0);
  appendFloatParameter("Point 2 X", 0, 1, 0.0);
  appendFloatParameter("Point 2 Y", -1, 1, 0.0);
  appendFloatParameter("White point Y", -1, 1, 1.0);
  updateNumericParamsFromCurveView();
}

// Does nothing if the curve parameter is missing or already has a view controller, so a view that
// is in place is not replaced.
void FluxelOpNode_Bezier::attachCurveModel() {
  if (FluxelParameter* p = param(kCurve); p && !p->customViewController()) p->setCustomView(model_);
}

void FluxelOpNode_Bezier::updateNumericParamsFromCurveView() {
  const FluxelBezierSegment s = model_->bezierSegment();
  // The order must follow the indexes from kBlackY to kWhiteY. The x of the start and end points
  // has no parameter.
  const double values[6] = {s.startPoint.y, s.controlPoint1.x, s.controlPoint1.y,
                            s.controlPoint2.x, s.controlPoint2.y, s.endPoint.y};
  for (int i = 0; i < 6; ++i)
    if (FluxelParameter* p = param(kBlackY + i)) p->setFloatValue(float(values[i]));  // posts nothing
}

void FluxelOpNode_Bezier::listenToNumericParamChanges() {
  // Dropping the earlier tokens first keeps a repeated call from holding two observers for one
  // parameter.
  observers_.clear();
  auto& center = foundation::NotificationCenter::defaultCenter();
  for (int i = kBlackY; i <= kWhiteY; ++i) {
    FluxelParameter* p = param(i);
    if (!p) continue;
    observers_.emplace_back(center, center.addObserver(FluxelParameterValueChangedNotification, p,
                                                       [this](const foundation::Notification& n) {
                                                         numericParamValueChanged(n);
                                                       }));
  }
}

void FluxelOpNode_Bezier::numericParamValueChanged(const foundation::Notification& notification) {
  // A notice that concerns only the display carries no new value for the curve.
  if (const foundation::Value* only = notification.userInfo.find("onlyParamUINeedsUpdate"); only && only->boolValue())
    return;
  // Starting from the current segment keeps the x of both end points, which no parameter supplies.
  FluxelBezierSegment s = model_->bezierSegment();
  s.startPoint.y = paramValue(kBlackY, s.startPoint.y);
  s.controlPoint1 = {paramValue(kPoint1X, s.controlPoint1.x), paramValue(kPoint1Y, s.controlPoint1.y)};
  s.controlPoint2 = {paramValue(kPoint2X, s.controlPoint2.x), paramValue(kPoint2Y, s.controlPoint2.y)};
  s.endPoint.y = paramValue(kWhiteY, s.endPoint.y);
  model_->setBezierSegment(s);  // tells no delegate
}

void FluxelOpNode_Bezier::postNumericParamsUpdated() {
  // The numeric parameters changed outside their own editor: only their
  // display needs updating (the index set 2 to 7, as a list of indexes).
  foundation::Array indexes;
  indexes.reserve(6);
  for (int i = kBlackY; i <= kWhiteY; ++i) indexes.emplace_back(i);
  foundation::Dictionary info;
  info.set("paramIndexesModifiedOutsideParamView", std::move(indexes));
  info.set("onlyParamUINeedsUpdate", true);
  // The node observes only parameters 2 to 7, so this post for the curve parameter does not come
  // back to numericParamValueChanged().
  Support::postValueChanged(param(kCurve), std::move(info));
}

void FluxelOpNode_Bezier::bezierSegmentWillBeEdited(foundation::Object*) { Support::postEditStarts(param(kClip)); }

void FluxelOpNode_Bezier::bezierSegmentWasEdited(foundation::Object*) {
  // The parameters are brought up to date and the revision is raised before anything is posted, so
  // listeners already read the new state. A node without an owner skips the revision.
  updateNumericParamsFromCurveView();
  if (owner()) owner()->incrementRevisionID();
  Support::postValueChanged(param(kClip));
  postNumericParamsUpdated();
}

void FluxelOpNode_Bezier::resetCustomParameterToDefault(FluxelParameter* reset) {
  // Follows the order used after an edit, but posts the change for the parameter that was reset.
  model_->resetToDefaults();
  updateNumericParamsFromCurveView();
  if (owner()) owner()->incrementRevisionID();
  Support::postValueChanged(reset);
  postNumericParamsUpdated();
}

void FluxelOpNode_Bezier::zoomButtonAction(int tag) {
  // Zooming changes the visible bounds only; the segment and the revision stay as they are.
  model_->setBounds(Support::zoomedBounds(model_->bounds(), tag));
}

// ----- archiving and copies

void FluxelOpNode_Bezier::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelOperatorNode::encodeWithCoder(coder);
  Support::encodeSegment(coder, model_->bezierSegment(), kArchivePrefix);
}

void FluxelOpNode_Bezier::initWithCoder(foundation::KeyedUnarchiver& coder) {
  // The base class has to restore the parameters first, because attaching the model and counting
  // the parameters both depend on them.
  FluxelOperatorNode::initWithCoder(coder);
  attachCurveModel();
  FluxelBezierSegment s = model_->bezierSegment();
  // If no segment can be decoded, the model keeps the one it had from construction.
  if (Support::decodeSegment(coder, s, kArchivePrefix)) model_->setBezierSegment(s);
  // Documents from before the numeric parameters carry two parameters.
  if (parameters().size() == 2) addNumericParams();
  updateNumericParamsFromCurveView();  // the archived points win over archived values
  listenToNumericParamChanges();
}

foundation::Ref<FluxelNode> FluxelOpNode_Bezier::copy() const {
  foundation::Ref<FluxelNode> c = FluxelOperatorNode::copy();
  auto* bezier = static_cast<FluxelOpNode_Bezier*>(c.get());
  // The copy has a model of its own, so the segment is handed over by value and later edits of one
  // node leave the other alone. Observers also belong to a single node, hence the new
  // registration.
  bezier->attachCurveModel();
  bezier->model_->setBezierSegment(model_->bezierSegment());
  bezier->listenToNumericParamChanges();
  return c;
}

// ----- program text

bool FluxelOpNode_Bezier::anyNumericParamDriven() const {
  for (int i = kBlackY; i <= kWhiteY; ++i)
    if (isDriven(i)) return true;
  return false;
}

// RCP takes a single scalar, so a colour needs one instruction per channel. For a scalar
// connection one reciprocal is spread over all four.
std::string FluxelOpNode_Bezier::reciprocalText(const std::string& tb) const {
  if (inputs()[0]->connectionIsScalar()) return Template::fill("RCP %@.rgba, %@.r;\n", {tb, tb});
  return Template::fill("RCP %@.r, %@.r;\nRCP %@.g, %@.g;\nRCP %@.b, %@.b;\nRCP %@.a, %@.a;\n",
                        {tb, tb, tb, tb, tb, tb, tb, tb});
}

// The returned text includes the closing semicolon and line break, so callers add only the MOV and
// its target.
std::string FluxelOpNode_Bezier::drivenCoordinate(int index, double fallback) const {
  return isDriven(index) ? paramVar(index) + ";\n" : Template::number(fallback) + ";\n";
}

std::optional<std::string> FluxelOpNode_Bezier::emitProgram() {
  const std::string in = inVar(0), out = outVar();
  const std::string ta = temp(), tb = freshTemp();
  std::string x = in, text;
  if (clipEnabled()) {
    x = freshTemp();  // the curve's input is clipped, its output is not
    text = Template::fill("MOV_SAT %@, %@;\n", {x, in});
  }
  const FluxelBezierSegment s = model_->bezierSegment();
  // One Newton step, t = x - (X(x) - x) / X'(x), with X(x) in ta and the reciprocal slope already
  // in tb. For control point x values 0 and 1 between ends 0 and 1, X(t) = 3t² - 2t³: x = 0.25
  // gives X = 0.15625 and slope 1.125, so t = 0.3333, where X is 0.2593.
  const std::string newton = Template::fill("SUB %@, %@, %@;\nMUL %@, %@, %@;\nSUB %@, %@, %@;\n",
                                            {ta, ta, x, ta, ta, tb, ta, x, ta});
  if (!anyNumericParamDriven()) {
    const Support::Cubic cx = Support::coefficients(s, 0), cy = Support::coefficients(s, 1);
    auto n = [](double v) { return Template::number(v); };
    // Horner form of the x polynomial at t = x, ((a·x + b)·x + c)·x + d, left in ta.
    text += Template::fill("MAD %@, %f, %@, %f;\nMAD %@, %@, %@, %f;\nMAD %@, %@, %@, %f;\n",
                           {ta, n(cx.a), x, n(cx.b), ta, ta, x, n(cx.c), ta, ta, x, n(cx.d)});
    // The slope 3a·x² + 2b·x + c, which must be in tb before reciprocalText() inverts it in place.
    text += Template::fill("MAD %@, %f, %@, %f;\nMAD %@, %@, %@, %f;\n",
                           {tb, n(3.0 * cx.a), x, n(2.0 * cx.b), tb, tb, x, n(cx.c)});
    text += reciprocalText(tb) + newton;
    // The y polynomial at the improved t. tb is free again and serves as scratch; the output is
    // written only by the last instruction, after the input's final use.
    text += Template::fill("MAD %@, %f, %@, %f;\nMAD %@, %@, %@, %f;\nMAD %@, %@, %@, %f;\n",
                           {tb, n(cy.a), ta, n(cy.b), tb, tb, ta, n(cy.c), out, tb, ta, n(cy.d)});
    return text;
  }
  // The points in the program, then a, b, c in P3, P2, P1 and the start in P0.
  const std::string p0 = freshTemp(), p1 = freshTemp(), p2 = freshTemp(), p3 = freshTemp();
  text += foundation::format("MOV %s.x, %.f;\n", p0.c_str(), s.startPoint.x);
  text += "MOV " + p0 + ".y, " + drivenCoordinate(kBlackY, float(s.startPoint.y));
  text += "MOV " + p1 + ".x, " + drivenCoordinate(kPoint1X, float(s.controlPoint1.x));
  text += "MOV " + p1 + ".y, " + drivenCoordinate(kPoint1Y, float(s.controlPoint1.y));
  text += "MOV " + p2 + ".x, " + drivenCoordinate(kPoint2X, float(s.controlPoint2.x));
  text += "MOV " + p2 + ".y, " + drivenCoordinate(kPoint2Y, float(s.controlPoint2.y));
  text += foundation::format("MOV %s.x, %.f;\n", p3.c_str(), s.endPoint.x);
  text += "MOV " + p3 + ".y, " + drivenCoordinate(kWhiteY, float(s.endPoint.y));
  // Builds a = P3 - 3·P2 + 3·P1 - P0, b = 3·P2 - 6·P1 + 3·P0 and c = 3·(P1 - P0) for x and y
  // together. The order matters: a and b read P1 before it is overwritten with c.
  text += Template::fill("MUL %@, %@, 3.0;\nSUB %@, %@, %@;\nMAD %@, %@, 3.0, %@;\nSUB %@, %@, %@;\n"
                         "MAD %@, %@, -6.0, %@;\nMAD %@, %@, 3.0, %@;\nSUB %@, %@, %@;\nMUL %@, %@, 3.0;\n",
                         {p2, p2, p3, p3, p2, p3, p1, p3, p3, p3, p0, p2, p1, p2, p2, p0, p2, p1, p1, p0, p1, p1});
  text += Template::fill("MAD %@, %@.x, %@, %@.x;\nMAD %@, %@, %@, %@.x;\nMAD %@, %@, %@, %@.x;\n",
                         {ta, p3, x, p2, ta, ta, x, p1, ta, ta, x, p0});
  // Only x and y of P0 hold the start point, so z and w can keep 3a and 2b for the slope.
  text += Template::fill("MUL %@.z, %@.x, 3.0;\nMUL %@.w, %@.x, 2.0;\n", {p0, p3, p0, p2});
  text += Template::fill("MAD %@, %@.z, %@, %@.w;\nMAD %@, %@, %@, %@.x;\n", {tb, p0, x, p0, tb, tb, x, p1});
  text += reciprocalText(tb) + newton;
  text += Template::fill("MAD %@, %@.y, %@, %@.y;\nMAD %@, %@, %@, %@.y;\nMAD %@, %@, %@, %@.y;\n",
                         {tb, p3, ta, p2, tb, tb, ta, p1, out, tb, ta, p0});
  return text;
}
