// FluxelNodeClass: the descriptor of one node class, the class as a value.
//
// Each node class has one static descriptor (its `classDescriptor()`): the
// C++ class name as documents record it, the parent class's descriptor, the
// editor metadata (display name, category, description, icon), the optional
// class operations (package identifier, parameter names), the class flags
// that the engine asks (buffered rendering, texture coordinates, floater, ...),
// and two factories: the class's own constructor (name, tree) and the
// designated constructor that copies use.
//
// Unset entries are inherited from the parent descriptor, as class operations
// are; the base descriptor (FluxelNode's) gives the defaults. The optional
// operations stay unanswered (nullopt) unless some class in the chain sets them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/FluxelGraphTypes.h"
#include "platform/foundation/Object.h"

class FluxelInput;
class FluxelNode;
class FluxelOutput;
class FluxelTree;

// Arguments of the designated constructor of FluxelNode.
struct FluxelNodeInit {
  std::string name;
  FluxelNodeType nodeType = 0;
  std::vector<foundation::Ref<FluxelInput>> inputs;
  std::vector<foundation::Ref<FluxelOutput>> outputs;
};

class FluxelNodeClass {
 public:
  // The class's own constructor (`initWithName:tree:`); may answer none.
  using Factory = std::function<foundation::Ref<FluxelNode>(const std::string& name, FluxelTree* tree)>;
  // Builds an instance through the designated constructor only.
  using DesignatedFactory = std::function<foundation::Ref<FluxelNode>(FluxelNodeInit init)>;
  // Makes a blank instance (no ports, no parameters, no initial state) that
  // the document reader fills through initWithCoder.
  using BlankFactory = std::function<foundation::Ref<FluxelNode>()>;

  // Entries a class states about itself; unset ones come from the parent.
  struct Info {
    std::optional<std::string> displayName{};  // nodeClassName
    std::optional<std::string> category{};
    std::optional<std::string> description{};
    std::optional<std::string> iconName{};  // a "nodeicon_" image of the library's bundle
    std::optional<std::string> packageID{};
    std::optional<std::vector<std::string>> parameterNames{};
    std::optional<FluxelPortDataType> mainInputType{};
    std::optional<FluxelPortDataType> mainOutputType{};
    std::optional<std::string> proposedDefaultName{};
    std::optional<std::string> nodeUIControllerClass{};
    std::optional<bool> hasImageFloater{};
    std::optional<bool> wantsOSCEvents{};
    std::optional<bool> usesTexCoords{};
    std::optional<bool> requiresBufferedRendering{};
    std::optional<bool> canParticipateInClosure{};
    // Each node defines its own ports and parameters (scripted classes): the
    // document reader keeps what a node archived and builds no reference node.
    std::optional<bool> instanceDefinesPortsAndParameters{};
  };

  FluxelNodeClass(std::string className, const FluxelNodeClass* parent, Info info, DesignatedFactory designated,
                  Factory factory, BlankFactory blank = nullptr);

  // Descriptor of class T, whose designated constructor takes FluxelNodeInit.
  template <class T>
  static FluxelNodeClass describe(std::string className, const FluxelNodeClass* parent, Info info, Factory factory);

  const std::string& className() const { return className_; }
  const FluxelNodeClass* parent() const { return parent_; }
  // This class or one of its subclasses.
  bool isSubclassOf(const FluxelNodeClass& other) const;

  std::string nodeClassName() const;  // display name, "<unknown>" by default
  std::string nodeClassCategory() const;
  std::string nodeClassDescription() const;
  std::string nodeClassIconName() const;  // "nodeicon_blend" by default
  std::optional<std::string> nodeClassPackageID() const;
  std::optional<std::vector<std::string>> nodeParameterNames() const;
  FluxelPortDataType nodeClassMainInputType() const;
  FluxelPortDataType nodeClassMainOutputType() const;
  // The given class's display name, unchanged.
  std::string localizedNameForNodeClass(const FluxelNodeClass& other) const { return other.nodeClassName(); }
  std::string proposedDefaultName() const;
  // Name under which a UI library registers the controller (FluxelNodeUIControllerFactory).
  std::string nodeUIControllerClass() const;
  bool hasImageFloater() const;
  bool wantsOSCEvents() const;
  bool usesTexCoords() const;
  bool requiresBufferedRendering() const;
  // By default: neither buffered nor reading texture coordinates.
  bool canParticipateInClosure() const;
  bool instanceDefinesPortsAndParameters() const;

  // `initWithName:tree:`; a class without a factory logs and answers none.
  foundation::Ref<FluxelNode> makeNode(const std::string& name, FluxelTree* tree) const;
  foundation::Ref<FluxelNode> makeWithDesignatedInit(FluxelNodeInit init) const;
  // Whether the class has its own constructor (makeNode answers a node).
  bool hasFactory() const { return bool(factory_); }
  // A blank instance for decoding; none for a class described without one.
  foundation::Ref<FluxelNode> makeBlankForDecoding() const { return blank_ ? blank_() : nullptr; }
  bool canMakeBlankForDecoding() const { return bool(blank_); }

 private:
  template <class V>
  std::optional<V> lookUp(std::optional<V> Info::*field) const {
    for (const FluxelNodeClass* k = this; k; k = k->parent_)
      if (k->info_.*field) return k->info_.*field;
    return std::nullopt;
  }

  std::string className_;
  const FluxelNodeClass* parent_;
  Info info_;
  DesignatedFactory designated_;
  Factory factory_;
  BlankFactory blank_;
};

// Finishes designated construction (UI controller, initial state); defined
// with FluxelNode.
foundation::Ref<FluxelNode> FluxelNodeFinishDesignatedInit(foundation::Ref<FluxelNode> node);

template <class T>
FluxelNodeClass FluxelNodeClass::describe(std::string className, const FluxelNodeClass* parent, Info info,
                                          Factory factory) {
  DesignatedFactory designated = [](FluxelNodeInit init) -> foundation::Ref<FluxelNode> {
    return FluxelNodeFinishDesignatedInit(foundation::make<T>(std::move(init)));
  };
  BlankFactory blank = []() -> foundation::Ref<FluxelNode> { return foundation::make<T>(FluxelNodeInit{}); };
  return FluxelNodeClass(std::move(className), parent, std::move(info), std::move(designated), std::move(factory),
                         std::move(blank));
}
