/*
 * Turns a list of curve segments into program text that evaluates each segment's line and selects
 * one per channel by comparing the input with the segment starts. The curve list is guarded by a
 * lock: the setter stores a private copy, and readers take a reference under the lock, then work
 * on that list without holding it. A missing, empty or recognised identity curve lets the input
 * through.
 */
#include "nodes/buffered/FluxelOpNode_LinearSegCurve.h"

#include <cmath>

#include "nodes/operators/FluxelProgramTemplate.h"
#include "platform/foundation/Log.h"

using foundation::Ref;
using orvkit::OVCurveList;
using Tpl = FluxelProgramTemplate;

const FluxelNodeClass& FluxelOpNode_LinearSegCurve::classDescriptor() {
  static const FluxelNodeClass k = describe<FluxelOpNode_LinearSegCurve>(
      "FluxelOpNode_LinearSegCurve", {.displayName = "Linear Curve",
                                      .category = "Image",
                                      .description = "Computes a linear curve with multiple segments.",
                                      .iconName = "nodeicon_bezier",
                                      .nodeUIControllerClass = "FluxelNodeUIController_Curves",
                                      .hasImageFloater = false});
  return k;
}

Ref<FluxelOpNode_LinearSegCurve> FluxelOpNode_LinearSegCurve::create(const std::string& name, FluxelTree*) {
  auto node = build<FluxelOpNode_LinearSegCurve>(name, kFluxelNodeType_Operator, {{"value"}}, {{"value"}});
  node->appendClipParameter();
  node->appendParameter(FluxelParameter::makeCustomWithView("", node.get(), nullptr));
  return node;
}

Ref<OVCurveList> FluxelOpNode_LinearSegCurve::curveList() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return curveList_;
}

void FluxelOpNode_LinearSegCurve::setCurveList(const OVCurveList* list) {
  Ref<OVCurveList> copied = list ? list->copy() : nullptr;  // before the old one goes: it may be `list`
  std::lock_guard<std::recursive_mutex> guard(lock_);
  curveList_ = std::move(copied);
}

Ref<FluxelNode> FluxelOpNode_LinearSegCurve::copy() const {
  Ref<FluxelNode> c = FluxelTestedOperatorNode::copy();
  Ref<OVCurveList> list = curveList();
  // The setter copies the list again, so the two nodes do not share one. The cast relies on the
  // base copy having made a node of this class.
  static_cast<FluxelOpNode_LinearSegCurve*>(c.get())->setCurveList(list.get());
  return c;
}

FluxelTestedOperatorNode::NoopDecision FluxelOpNode_LinearSegCurve::decideNoop() {
  Ref<OVCurveList> list = curveList();
  const size_t n = list ? list->numberOfSegments() : 0;
  // Without a curve there is nothing to apply: the input passes through.
  if (n == 0) return noop(port(0));
  auto near = [](KRPoint p, double x, double y) { return std::fabs(p.x - x) <= 1e-4 && std::fabs(p.y - y) <= 1e-4; };
  // points[4] is taken as a segment's start and points[0] as its end, here and in the program
  // text.
  const _KRCurveSegment s0 = list->segmentAtIndex(0);
  if (n == 1 && near(s0.points[4], 0, 0) && near(s0.points[0], 1, 1)) return noop(port(0));
  // A two-segment identity is recognised just when it splits at 0.5; a split at (0.3, 0.3) still
  // gets a program.
  if (n == 2) {
    const _KRCurveSegment s1 = list->segmentAtIndex(1);
    if (near(s0.points[4], 0, 0) && near(s1.points[4], 0.5, 0.5) && near(s1.points[0], 1, 1)) return noop(port(0));
  }
  return notNoop();
}

std::optional<std::string> FluxelOpNode_LinearSegCurve::emitProgram() {
  Ref<OVCurveList> list = curveList();
  const size_t n = list ? list->numberOfSegments() : 0;
  if (n == 0) return std::string();
  if (n > kExpectedSegmentCount)
    foundation::logMessage("Cascor node %s: curve list count is excessive (%i)", description().c_str(), int(n));
  const std::string in = inVar(0), output = outVar();
  // Later segments read the input again, so the running result must not overwrite it. When both
  // share a variable, the result is built in a fresh temporary and moved back at the end.
  const std::string out = output == in ? freshTemp() : output;
  // The pool's temporary may be the one just taken for `out`.
  const std::string t = out == output ? temp() : freshTemp();
  const std::string d = freshTemp();
  std::string text;
  for (size_t k = 0; k < n; ++k) {
    const _KRCurveSegment s = list->segmentAtIndex(k);
    const double x0 = finiteForProgram(s.points[4].x), y0 = finiteForProgram(s.points[4].y);
    const double x1 = finiteForProgram(s.points[0].x), y1 = finiteForProgram(s.points[0].y);
    const double dx = x1 - x0;
    // A vertical segment is given a width of 1e-6, so a rise of 0.5 becomes a slope of 500000
    // instead of a division by zero.
    const double slope = finiteForProgram((y1 - y0) / (dx == 0 ? 1e-6 : dx));
    // From (0.5, 0.5) to (1, 0.8) the slope is 0.6 and the offset 0.5 - 0.5 * 0.6 = 0.2, so an
    // input of 1 gives 0.8.
    const double offset = finiteForProgram(y0 - x0 * slope);
    if (k == 0) {
      text += Tpl::fill("MAD %@, %@, %f, %f;\n", {out, in, Tpl::number(slope), Tpl::number(offset)});
      continue;
    }
    text += Tpl::fill("MAD %@, %@, %f, %f;\n", {t, in, Tpl::number(slope), Tpl::number(offset)});
    text += Tpl::fill("SUB %@, %@, %f;\n", {d, in, Tpl::number(x0)});
    // A negative d keeps the result of the earlier segments; otherwise this line replaces it. The
    // last match wins, so the selection depends on starts in ascending x.
    text += Tpl::fill("CMP %@, %@, %@, %@;\n", {out, d, out, t});
  }
  if (clipEnabled())
    text += Tpl::fill("MOV%@ %@, %@;\n", {"_SAT", output, out});
  else if (out != output)
    text += Tpl::fill("MOV%@ %@, %@;\n", {"", output, out});
  return text;
}
