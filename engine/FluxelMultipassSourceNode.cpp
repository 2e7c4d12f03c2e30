/*
 * Lets one pass read another, either as a texture sample or as a constant written into the
 * program. Which of the two applies is asked of the represented pass each time through isClosure,
 * and the variable name and the declaration both branch on it, so they must stay in step. For a
 * constant pass the colour has to arrive through setRGBAValue before the consuming program is
 * generated; a later change makes the owning pass drop its shader.
 */
#include "engine/FluxelMultipassSourceNode.h"

#include "engine/FluxelInput.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelOutput.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

using foundation::Ref;

const FluxelNodeClass& FluxelMultipassSourceNode::classDescriptor() {
  // Built once, on the first call. The factory gives no pass, so a node made through its class
  // represents nothing until setRepresentedTree is called.
  static const FluxelNodeClass k = FluxelNodeClass::describe<FluxelMultipassSourceNode>(
      "FluxelMultipassSourceNode", &FluxelTextureSourceNode::classDescriptor(), {.displayName = "Pass result"},
      [](const std::string& name, FluxelTree* tree) -> Ref<FluxelNode> { return create(name, tree, nullptr); });
  return k;
}

FluxelMultipassSourceNode::~FluxelMultipassSourceNode() = default;

Ref<FluxelMultipassSourceNode> FluxelMultipassSourceNode::create(const std::string& name, FluxelTree* tree,
                                                                 FluxelMultipassTree* pass) {
  auto node = makeWithDesignatedInit<FluxelMultipassSourceNode>(
      name, kFluxelNodeType_Value, {}, {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "image")});
  // Without a tree there is no image counter to draw from; shallowCopy makes its node that way and
  // then sets the unit itself.
  node->setUpWithTextureUnit(tree ? tree->incrementImageCount() : 0);
  node->setName(name);
  node->setOwner(tree);
  // Comes after the colour output exists, since this call may turn that output into a scalar.
  node->setRepresentedTree(pass);
  return node;
}

void FluxelMultipassSourceNode::setRepresentedTree(FluxelMultipassTree* pass) {
  representedTree_ = pass;
  if (!pass || outputs().empty()) return;
  const FluxelOutput* read = pass->rootInput()->connectedOutput();
  // An unconnected root input gives type 0, which leaves the output type as it is.
  const FluxelPortDataType readType = read ? read->type() : 0;
  FluxelOutput* out = outputs()[0].get();
  // The change goes one way, from colour to scalar; a scalar output is not turned back by a later
  // pass.
  if (readType != 0 && readType != kFluxelPortDataType_Color && out->type() == kFluxelPortDataType_Color)
    out->setType(kFluxelPortDataType_Scalar);
}

void FluxelMultipassSourceNode::setMultipassTextureUnit(int32_t unit) {
  // Units count from 0 and source images from 1, so unit 2 is stored as image 3. An unchanged unit
  // is not set again.
  if (unit + 1 != indexOfSourceImage()) setInitialTextureUnit(unit + 1);
}

void FluxelMultipassSourceNode::setRGBAValue(KRRGBA value) {
  setVectorValue({float(value.r), float(value.g), float(value.b), float(value.a)});
}

KRRGBA FluxelMultipassSourceNode::rgbaValue() const {
  if (!value_) return KRZeroRGBA;
  return KRRGBA{(*value_)[0], (*value_)[1], (*value_)[2], (*value_)[3]};
}

void FluxelMultipassSourceNode::setVectorValue(const std::array<float, 4>& value) {
  // An equal colour returns early, so a constant that stays the same from render to render keeps
  // the compiled program.
  if (value_ == value) return;
  // Read before the assignment, which would hide it. A first value drops no program; only a
  // replaced one does.
  const bool hadValue = value_.has_value();
  value_ = value;
  // The consuming pass's program holds the colour as a literal: make it anew.
  if (hadValue)
    if (auto* consumer = dynamic_cast<FluxelMultipassTree*>(owner())) consumer->invalidateCachedShader();
}

bool FluxelMultipassSourceNode::isClosure() const {
  return representedTree_ && representedTree_->canBeRepresentedAsClosure();
}

foundation::Array FluxelMultipassSourceNode::vectorValue() const {
  // Gives four zeros when no colour has been set, matching rgbaValue.
  foundation::Array values;
  for (float v : value_.value_or(std::array<float, 4>{})) values.push_back(foundation::Value(v));
  return values;
}

bool FluxelMultipassSourceNode::isTimeInvariant() const {
  // The answer is that of the represented pass's root; without a pass or a root the node counts as
  // varying in time.
  FluxelNode* root = representedTree_ ? representedTree_->rootNode() : nullptr;
  return root && root->isTimeInvariant();
}

std::optional<std::string> FluxelMultipassSourceNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(
    int64_t index, bool* reuse) {
  if (isClosure()) {
    if (reuse) *reuse = false;  // a PARAM cannot be written
    // Must match the PARAM name that createFragProgString declares: image 3 is closure3 in both.
    return foundation::format("closure%i", int(indexOfSourceImage()));
  }
  std::optional<std::string> name = FluxelTextureSourceNode::fragProgVariableNameForOutputAtIndexVarCanBeReused(index, reuse);
  // A scalar result is read from the red channel of the sampled texture, so the selector is
  // appended to the base name.
  if (name && !outputs().empty() && outputs()[0]->type() != kFluxelPortDataType_Color) *name += ".r";
  return name;
}

std::optional<std::string> FluxelMultipassSourceNode::createFragProgString() {
  const int index = int(indexOfSourceImage());
  if (isClosure()) {
    if (!value_) return std::string();
    const auto& v = *value_;
    return foundation::format("PARAM closure%i = { %f, %f, %f, %f };\n", index, double(v[0]), double(v[1]),
                              double(v[2]), double(v[3]));
  }
  // A # comment in an ARB program runs to the end of its line, hence the line breaks before and
  // after it.
  const std::string comment = foundation::format("\n# texindex %i, multipass source: %s", index - 1,
                                                 foundation::describe(representedTree_.get()).c_str());
  // Image 3 becomes image3, sampled with texcoord[2] from texture[2]. The RECT target takes
  // coordinates in texels, not 0 to 1.
  return foundation::format("TEX image%i, fragment.texcoord[%i], texture[%i], RECT;  %s\n", index, index - 1,
                            index - 1, comment.c_str());
}

namespace {
const char* const kTreeKey = "FluxelMultipassSourceNode::tree";
const char* const kUnitKey = "FluxelMultipassSourceNode::currentTexUnit";
}  // namespace

void FluxelMultipassSourceNode::encodeWithCoder(foundation::KeyedArchiver& coder) const {
  FluxelTextureSourceNode::encodeWithCoder(coder);
  // The constant colour is not archived, so a decoded closure node has none until the engine sets
  // it again.
  coder.encodeObject(representedTree_ ? foundation::Value(Ref<foundation::Object>(representedTree_.get()))
                                      : foundation::Value(),
                     kTreeKey);
  coder.encodeInt32(currentTextureUnit(), kUnitKey);
}

void FluxelMultipassSourceNode::initWithCoder(foundation::KeyedUnarchiver& coder) {
  FluxelTextureSourceNode::initWithCoder(coder);
  // The base must be decoded first, because setRepresentedTree looks at the node's outputs to
  // adjust their type.
  setRepresentedTree(coder.decodeObjectOfClassForKey<FluxelMultipassTree>(kTreeKey).get());
  setMultipassTextureUnit(coder.decodeInt32ForKey(kUnitKey));
}

Ref<FluxelNode> FluxelMultipassSourceNode::copy() const {
  Ref<FluxelNode> c = FluxelTextureSourceNode::copy();
  if (auto* source = dynamic_cast<FluxelMultipassSourceNode*>(c.get())) {
    // Each reader copies its pass for itself, so two nodes that share one pass end up with
    // separate copies after a deep copy.
    source->setRepresentedTree(representedTree_ ? representedTree_->copyPass().get() : nullptr);
    source->setMultipassTextureUnit(currentTextureUnit());
    source->value_ = value_;
  }
  return c;
}

Ref<FluxelMultipassSourceNode> FluxelMultipassSourceNode::shallowCopy() const {
  Ref<FluxelMultipassSourceNode> node = create(name(), nullptr, representedTree_.get());
  node->setMultipassTextureUnit(currentTextureUnit());
  node->setTag(tag());
  // Assigned directly, not through setVectorValue, as a new node without an owner has no program
  // to drop.
  node->value_ = value_;
  return node;
}
