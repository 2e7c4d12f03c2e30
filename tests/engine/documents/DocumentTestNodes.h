// Small node classes for the document and description tests: one with a
// parameter of every type and a field of its own, one that upgrades older
// parameter lists after the base decode, and one renamed by its class's
// parameter names. Each is made readable with FluxelArchiveClasses.
#pragma once

#include <string>
#include <vector>

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

// One colour input, two outputs, a parameter of every type and an archived field of its own.
class DocParamNode : public FluxelNode {
 public:
  explicit DocParamNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  // The descriptor is built on the first call and lives until the process ends, so references to
  // it stay valid. It names the base descriptor as its parent, and its factory passes on the name
  // but ignores the tree.
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<DocParamNode>(
        "DocParamNode", &FluxelNode::classDescriptor(), {.displayName = "Doc Params", .category = "Math"},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  static foundation::Ref<DocParamNode> make(const std::string& name) {
    // The input and the two outputs are given at construction. The parameters follow afterwards,
    // because each takes the finished node as its owner.
    auto n = makeWithDesignatedInit<DocParamNode>(
        name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color"),
         foundation::make<FluxelOutput>(kFluxelPortDataType_Scalar, "alpha")});
    n->appendParameter(FluxelParameter::makeFloat("Amount", n.get(), 0, 2, 0.5, false));
    n->appendParameter(FluxelParameter::makeBoolean("Clip to 0-1", n.get(), false));
    n->appendParameter(FluxelParameter::makePopup("Mode", n.get(), {"A", "B", "C"}, 1));
    n->appendParameter(FluxelParameter::makeText("Label", n.get(), "hello"));
    n->appendParameter(FluxelParameter::makeFileSelector("File", n.get(), {"png", "tiff"}));
    n->appendParameter(FluxelParameter::makeRGBA("Tint", n.get(), {0.1, 0.2, 0.3, 1.0}, false));
    n->appendParameter(FluxelParameter::makeNamedHostValueSelector("Host", n.get(), {"slider"}));
    n->appendParameter(FluxelParameter::makeCustomWithView("Curve", n.get(), nullptr));
    return n;
  }

  // Writes the base fields first and then its own, in the order in which initWithCoder reads them.
  // The key must be the same on both sides; the class name in front keeps it apart from keys of
  // the base class.
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    FluxelNode::encodeWithCoder(coder);
    coder.encodeInt32(extra, "DocParamNode::extra");
  }
  void initWithCoder(foundation::KeyedUnarchiver& coder) override {
    FluxelNode::initWithCoder(coder);
    extra = coder.decodeInt32ForKey("DocParamNode::extra");
  }

  // Starts at 0, so a test must set another value to see that it survives a round trip.
  int32_t extra = 0;
};

// "Amount" and, appended by a later version, "Effect opacity": a document
// with one parameter gains the second after the base decode.
class UpgradeNode : public FluxelNode {
 public:
  explicit UpgradeNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  // The parameter names are listed in the order in which make() appends them.
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<UpgradeNode>(
        "UpgradeNode", &FluxelNode::classDescriptor(),
        {.displayName = "Upgrade", .category = "Math",
         .parameterNames = std::vector<std::string>{"Amount", "Effect opacity"}},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  // A new node has both parameters from the start, so only a node decoded from a shorter list
  // needs the upgrade below.
  static foundation::Ref<UpgradeNode> make(const std::string& name) {
    auto n = makeWithDesignatedInit<UpgradeNode>(
        name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
    n->appendParameter(FluxelParameter::makeFloat("Amount", n.get(), 0, 1, 0.25, false));
    n->appendParameter(FluxelParameter::effectOpacityParamWithOwner(n.get()));
    return n;
  }

  void initWithCoder(foundation::KeyedUnarchiver& coder) override {
    // The base decode must come first: it brings in the document's parameters, and the count below
    // is about those.
    FluxelNode::initWithCoder(coder);
    // One parameter becomes two, while a list of two is left alone, so saving and loading again
    // never adds a third. An empty list isn't filled up either.
    if (parameters().size() == 1) appendParameter(FluxelParameter::effectOpacityParamWithOwner(this));
  }
};

// Two float parameters that documents may carry under older names.
class RenameNode : public FluxelNode {
 public:
  explicit RenameNode(FluxelNodeInit init) : FluxelNode(std::move(init)) {}
  // The names given here, "Alpha" and "Beta", are the current ones. They stand in the order in
  // which make() appends the parameters, so a position in one list means the same parameter in the
  // other; keep both in step.
  static const FluxelNodeClass& classDescriptor() {
    static const FluxelNodeClass k = FluxelNodeClass::describe<RenameNode>(
        "RenameNode", &FluxelNode::classDescriptor(),
        {.displayName = "Rename", .category = "Math", .parameterNames = std::vector<std::string>{"Alpha", "Beta"}},
        [](const std::string& name, FluxelTree*) -> foundation::Ref<FluxelNode> { return make(name); });
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }

  static foundation::Ref<RenameNode> make(const std::string& name) {
    auto n = makeWithDesignatedInit<RenameNode>(
        name, kFluxelNodeType_Operator, {foundation::make<FluxelInput>(kFluxelPortDataType_Color, "input")},
        {foundation::make<FluxelOutput>(kFluxelPortDataType_Color, "color")});
    // The two values differ, 0.75 and 0.125, so a test can tell if the parameters were swapped
    // when a document was read.
    n->appendParameter(FluxelParameter::makeFloat("Alpha", n.get(), 0, 1, 0.75, false));
    n->appendParameter(FluxelParameter::makeFloat("Beta", n.get(), 0, 1, 0.125, false));
    return n;
  }
};

// Call this before reading a document that holds these nodes. Passing the descriptors by reference
// is fine because they are function statics and outlive the call. A new node class in this header
// needs a line here too.
inline void registerDocumentTestNodeClasses() {
  FluxelArchiveClasses::registerNodeClass(DocParamNode::classDescriptor());
  FluxelArchiveClasses::registerNodeClass(UpgradeNode::classDescriptor());
  FluxelArchiveClasses::registerNodeClass(RenameNode::classDescriptor());
}
