/*
 * Gives operator nodes two parallel ways to produce a result: floatValue computes a constant on
 * the CPU, while createFragProgString yields instructions for values that vary per pixel. Both
 * apply the opacity mix first and the clip last, and the helpers below keep that order. Subclasses
 * supply the formula and the text through virtual hooks. Parameters are addressed by index, so
 * decoding first restores the list and then upgrades it before those indexes are relied on.
 */
#include "nodes/operators/FluxelOperatorNode.h"

#include <cfloat>
#include <cmath>

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

FluxelOperatorNode::FluxelOperatorNode(FluxelNodeInit init, StandardParameters standard)
    : FluxelNode(std::move(init)), standard_(standard) {}

// ----- decoding

void FluxelOperatorNode::initWithCoder(foundation::KeyedUnarchiver& coder) {
  // The base decoding has to come first, because the upgrade decides what to insert from the
  // number of parameters already present.
  FluxelNode::initWithCoder(coder);
  upgradeParametersAfterDecoding();
}

// With opacity at index 2, a decoded list of exactly two parameters gets it appended, landing on
// index 2. Shorter lists are left as they are, since appending there would put opacity at the
// wrong index. An override replaces this rule, so a class that still needs it must include it.
std::vector<FluxelOperatorNode::ParameterUpgrade> FluxelOperatorNode::parameterUpgrades() const {
  if (standard_.opacity < 0) return {};
  return {{size_t(standard_.opacity), -1, [](FluxelNode* owner) {
             return FluxelParameter::effectOpacityParamWithOwner(owner);
           }}};
}

void FluxelOperatorNode::upgradeParametersAfterDecoding() {
  for (const ParameterUpgrade& upgrade : parameterUpgrades()) {
    // The count is read afresh on each pass, so upgrades can chain: one that turns a list of one
    // into two enables a later entry waiting for two. The order of the entries therefore matters.
    if (parameters().size() != upgrade.whenCount) continue;
    std::vector<Ref<FluxelParameter>> list = parameters();
    Ref<FluxelParameter> fresh = upgrade.make(this);
    // An insertion index at or past the end is treated as an append, so the iterator arithmetic
    // below stays within the list.
    if (upgrade.insertAt < 0 || size_t(upgrade.insertAt) >= list.size()) list.push_back(fresh);
    else list.insert(list.begin() + upgrade.insertAt, fresh);
    setParameters(std::move(list));
  }
}

bool FluxelOperatorNode::renameParametersFromClassNames(FluxelNode& node) {
  const auto names = node.nodeClass().nodeParameterNames();
  if (!names) return false;
  const auto& params = node.parameters();
  // Names are matched by position alone, so a differing count would put names on the wrong
  // parameters. Returning before the loop means no parameter is renamed in that case.
  if (params.size() != names->size()) {
    foundation::logMessage("Cascor unarchive: param count mismatch during rename on load ('%s', has %i params, "
                           "names count %i)",
                           node.name().c_str(), int(params.size()), int(names->size()));
    return false;
  }
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i]->name() != (*names)[i]) params[i]->setName((*names)[i]);
  return true;
}

// ----- folding

double FluxelOperatorNode::finiteForProgram(double value) {
  if (std::isnan(value)) return 0.0;
  if (std::isinf(value)) return value > 0 ? double(FLT_MAX) : -double(FLT_MAX);
  return value;
}

// Clips by arithmetic instead of branches. For 1.5 it gives (1.5 + 1 - 0.5) * 0.5 = 1, for -0.5 it
// gives (0.5 + 1 - 1.5) * 0.5 = 0, and 0.25 comes back as 0.25. The subtraction of 1.0 is done in
// double before narrowing.
float FluxelOperatorNode::clipToUnit(double r) {
  const float a = float(r);
  const float b = float(r - 1.0);
  return (std::fabs(a) + 1.0f - std::fabs(b)) * 0.5f;
}

float FluxelOperatorNode::floatValue() const {
  double r = foldFunction();
  // Without an opacity parameter the mix is skipped and foldMixValue is not consulted. A result of
  // 2.0 over a mix value of 1.0 at opacity 0.25 gives 0.5 + 0.75 = 1.25, which the clip, if
  // enabled, then reduces to 1.0.
  if (param(standard_.opacity)) {
    const double op = paramValue(standard_.opacity, 1.0);
    r = r * op + foldMixValue() * (1.0 - op);
  }
  // Runs ahead of the clip because NaN would pass straight through the absolute-value arithmetic;
  // here it becomes 0 first.
  r = finiteForProgram(r);
  if (clipEnabled()) return clipToUnit(r);
  return float(finiteForProgram(float(r)));  // a double beyond FLT_MAX would round to infinity
}

// ----- program text

bool FluxelOperatorNode::hasRequiredInputs() const { return connectedInputCount() > 0; }

// An empty string means the node contributes no instructions, while nullopt means it cannot
// produce a program. Folding is tested first, so a constant node with no connected inputs answers
// with the empty string and not with nullopt.
std::optional<std::string> FluxelOperatorNode::createFragProgString() {
  if (cachedOutputsFloat()) return std::string();
  if (!hasRequiredInputs()) return std::nullopt;
  if (auto* test = dynamic_cast<FluxelNoopTest*>(this); test && test->isNoopWithPassthruInputPtr(nullptr))
    return std::string();
  return emitProgram();
}

// An index out of range and a port without a variable both give an empty string, so callers
// building instructions need to have established that the input exists.
std::string FluxelOperatorNode::inVar(int i) const {
  if (i < 0 || i >= inputCount()) return "";
  return inputs()[size_t(i)]->fragProgVariableName().value_or("");
}

std::string FluxelOperatorNode::paramVar(int index) const {
  FluxelParameter* p = param(index);
  return p && p->input() ? p->input()->fragProgVariableName().value_or("") : "";
}

std::string FluxelOperatorNode::temp() { return owner() ? owner()->getTempFragProgVariable().value_or("") : ""; }

std::string FluxelOperatorNode::freshTemp() {
  return owner() ? owner()->getFreshTempFragProgVariable().value_or("") : "";
}

// LRP computes opacity * t + (1 - opacity) * x, so opacity 1 yields the operation's result and 0
// yields x. Saturation belongs here because this is the instruction that writes the output.
std::string FluxelOperatorNode::opacityMix(const std::string& out, const std::string& t, const std::string& x) const {
  return foundation::format("LRP%s %s, %s, %s, %s; \n", sat().c_str(), out.c_str(), opacityText().c_str(), t.c_str(),
                            x.c_str());
}

std::string FluxelOperatorNode::unaryOpacityForm(const char* opcode, const char* leadingOperands) {
  const std::string out = outVar(), in = inVar(0);
  if (opacitySettledAtOne())
    return foundation::format("%s%s %s, %s%s; \n", opcode, sat().c_str(), out.c_str(), leadingOperands, in.c_str());
  const std::string t = temp();
  // The operation goes into the temporary without the saturation suffix, so clipping happens after
  // the mix, as in floatValue. A result of 2.0 mixed at 0.5 with an input of 0.0 gives 1.0;
  // clipping before the mix would give 0.5.
  return foundation::format("%s %s, %s%s; \n", opcode, t.c_str(), leadingOperands, in.c_str()) + opacityMix(out, t, in);
}

std::string FluxelOperatorNode::twoInputProgram(const char* opcode) {
  const std::string out = outVar();
  if (connected(0) && connected(1))
    return foundation::format("%s%s %s, %s, %s;\n", opcode, sat().c_str(), out.c_str(), inVar(0).c_str(),
                              inVar(1).c_str());
  // A lone input is saturated whatever the clip parameter says. With neither input connected this
  // would pick input 1, a case the default hasRequiredInputs check stops before emitProgram is
  // called.
  return foundation::format("MOV_SAT %s, %s; \n", out.c_str(), inVar(connected(0) ? 0 : 1).c_str());
}

// ----- parameters

void FluxelOperatorNode::appendClipParameter() { appendParameter(FluxelParameter::clipToStandardRangeParamWithOwner(this)); }

void FluxelOperatorNode::appendOpacityParameter() { appendParameter(FluxelParameter::effectOpacityParamWithOwner(this)); }

void FluxelOperatorNode::appendFloatParameter(const char* name, double min, double max, double defaultValue,
                                              bool colourInput) {
  Ref<FluxelParameter> p = FluxelParameter::makeFloat(name, this, min, max, defaultValue, false);
  // A parameter may have no input port, hence the null check.
  if (colourInput && p->input()) p->input()->setType(kFluxelPortDataType_Color);
  appendParameter(std::move(p));
}

void FluxelOperatorNode::appendBooleanParameter(const char* name, bool defaultValue) {
  appendParameter(FluxelParameter::makeBoolean(name, this, defaultValue));
}

void FluxelOperatorNode::appendPopupParameter(const char* name, std::vector<std::string> items, int64_t selected) {
  appendParameter(FluxelParameter::makePopup(name, this, std::move(items), selected));
}

bool FluxelOperatorNode::boolParam(int index, bool fallback) const {
  FluxelParameter* p = param(index);
  return p ? p->boolValue() : fallback;
}

int64_t FluxelOperatorNode::popupIndex(int index, int64_t fallback) const {
  FluxelParameter* p = param(index);
  return p ? p->indexOfSelectedItem() : fallback;
}

double FluxelOperatorNode::paramValue(int index, double fallback) const {
  FluxelParameter* p = param(index);
  return p ? double(p->floatValue()) : fallback;
}

bool FluxelOperatorNode::isDriven(int index) const {
  FluxelParameter* p = param(index);
  return p && p->isConnected();
}

// A driver that folds to a constant does not count as per-pixel. A connection whose node cannot be
// found does, so its value is not mistaken for a settled constant.
bool FluxelOperatorNode::isPerPixel(int index) const {
  if (!isDriven(index)) return false;
  FluxelNode* driver = param(index)->input()->connectedNode();
  return !driver || !driver->cachedOutputsFloat();
}

bool FluxelOperatorNode::drivenByColour(int index) const {
  return isDriven(index) && param(index)->input()->connectedOutput()->type() == kFluxelPortDataType_Color;
}

// A missing parameter is written as a literal, so a fallback of 1.0 becomes the text 1.000000.
std::string FluxelOperatorNode::valueText(int index, double fallback) const {
  FluxelParameter* p = param(index);
  if (!p) return foundation::format("%f", fallback);
  return p->fragProgVariableName().value_or("");
}

bool FluxelOperatorNode::opacityPerPixel() const { return isPerPixel(standard_.opacity); }

// A missing opacity parameter counts as one, which lets classes without opacity use the direct
// instruction. The comparison is exact, so 0.999 still goes through the mix.
bool FluxelOperatorNode::opacitySettledAtOne() const {
  return !opacityPerPixel() && paramValue(standard_.opacity, 1.0) == 1.0;
}

bool FluxelOperatorNode::opacitySettledAtZero() const {
  return param(standard_.opacity) && !opacityPerPixel() && paramValue(standard_.opacity, 1.0) == 0.0;
}

// ----- inputs

bool FluxelOperatorNode::connected(int i) const {
  return i >= 0 && i < inputCount() && inputs()[size_t(i)]->isConnected();
}

bool FluxelOperatorNode::sourceIsColour(int i) const {
  return connected(i) && inputs()[size_t(i)]->connectedOutput()->type() == kFluxelPortDataType_Color;
}

int FluxelOperatorNode::connectedInputCount() const {
  int n = 0;
  for (int i = 0; i < inputCount(); ++i) n += connected(i) ? 1 : 0;
  return n;
}

// Reads the feeding node's cached constant, so the result is meaningful only when that node folds.
double FluxelOperatorNode::inputValue(int i) const {
  if (!connected(i)) return 0.0;
  FluxelNode* feeder = inputs()[size_t(i)]->connectedNode();
  return feeder ? double(feeder->cachedFloatValue()) : 0.0;
}

// ----- typing

void FluxelOperatorNode::followInputType() {
  const bool scalar = inputCount() > 0 && inputs()[0]->connectionIsScalar();
  setTypeTo(scalar ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
}

// One connected colour source is enough to make the node colour, and so is having nothing
// connected. Parameters named in the list count only while per-pixel: a scalar input with a
// colour-driven per-pixel parameter gives colour, but the same parameter driven by a folding node
// leaves it scalar.
void FluxelOperatorNode::allInputsType(std::initializer_list<int> params) {
  bool any = false, allScalar = true;
  auto consider = [&](const FluxelInput* in) {
    if (!in || !in->isConnected()) return;
    any = true;
    if (!in->connectionIsScalar()) allScalar = false;
  };
  for (auto& in : inputs()) consider(in.get());
  for (int index : params)
    if (isPerPixel(index)) consider(param(index)->input());
  setTypeTo(any && allScalar ? kFluxelPortDataType_Scalar : kFluxelPortDataType_Color);
}

void FluxelOperatorNode::updateClipNodeType() {
  // Classes without a clip parameter keep the node type they were built with.
  if (!param(standard_.clip)) return;
  setNodeType(clipEnabled() ? kFluxelNodeType_ClippingOperator : kFluxelNodeType_Operator);
}
