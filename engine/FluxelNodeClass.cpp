/*
 * Answers what a node class says about itself by walking from its descriptor up the parent
 * pointers to the first entry that is set, with a fixed default when the whole chain is silent.
 * Parents are held as raw pointers, so a parent descriptor has to outlive its children. Node
 * creation skips that walk and uses only the factories stored in the descriptor itself.
 */
#include "engine/FluxelNodeClass.h"

#include "engine/FluxelNode.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

FluxelNodeClass::FluxelNodeClass(std::string className, const FluxelNodeClass* parent, Info info,
                                 DesignatedFactory designated, Factory factory, BlankFactory blank)
    : className_(std::move(className)),
      parent_(parent),
      info_(std::move(info)),
      designated_(std::move(designated)),
      factory_(std::move(factory)),
      blank_(std::move(blank)) {}

// A class counts as its own subclass. Descriptors are compared by address, not by className, so a
// copy passed as other is not found.
bool FluxelNodeClass::isSubclassOf(const FluxelNodeClass& other) const {
  for (const FluxelNodeClass* k = this; k; k = k->parent_)
    if (k == &other) return true;
  return false;
}

std::string FluxelNodeClass::nodeClassName() const { return lookUp(&Info::displayName).value_or("<unknown>"); }
std::string FluxelNodeClass::nodeClassCategory() const { return lookUp(&Info::category).value_or("<unknown>"); }
std::string FluxelNodeClass::nodeClassDescription() const {
  return lookUp(&Info::description).value_or("<no description>");
}
std::string FluxelNodeClass::nodeClassIconName() const { return lookUp(&Info::iconName).value_or("nodeicon_blend"); }
std::optional<std::string> FluxelNodeClass::nodeClassPackageID() const { return lookUp(&Info::packageID); }
std::optional<std::vector<std::string>> FluxelNodeClass::nodeParameterNames() const {
  return lookUp(&Info::parameterNames);
}
FluxelPortDataType FluxelNodeClass::nodeClassMainInputType() const {
  return lookUp(&Info::mainInputType).value_or(kFluxelPortDataType_Color);
}
FluxelPortDataType FluxelNodeClass::nodeClassMainOutputType() const {
  return lookUp(&Info::mainOutputType).value_or(kFluxelPortDataType_Color);
}
// An inherited proposed name beats the class's own display name: if the parent proposes "A" and
// the child sets only the display name "B", the child answers "A".
std::string FluxelNodeClass::proposedDefaultName() const {
  return lookUp(&Info::proposedDefaultName).value_or(nodeClassName());
}
std::string FluxelNodeClass::nodeUIControllerClass() const {
  return lookUp(&Info::nodeUIControllerClass).value_or("FluxelNodeUIController");
}
// Presence ends the search, not truth, so a subclass that sets false switches off a parent's true.
bool FluxelNodeClass::hasImageFloater() const { return lookUp(&Info::hasImageFloater).value_or(false); }
bool FluxelNodeClass::wantsOSCEvents() const { return lookUp(&Info::wantsOSCEvents).value_or(false); }
bool FluxelNodeClass::usesTexCoords() const { return lookUp(&Info::usesTexCoords).value_or(false); }
bool FluxelNodeClass::requiresBufferedRendering() const {
  return lookUp(&Info::requiresBufferedRendering).value_or(false);
}
bool FluxelNodeClass::instanceDefinesPortsAndParameters() const {
  return lookUp(&Info::instanceDefinesPortsAndParameters).value_or(false);
}

bool FluxelNodeClass::canParticipateInClosure() const {
  // An explicit answer from a parent wins even over flags the subclass sets itself.
  if (auto answer = lookUp(&Info::canParticipateInClosure)) return *answer;
  return !requiresBufferedRendering() && !usesTexCoords();
}

Ref<FluxelNode> FluxelNodeClass::makeNode(const std::string& name, FluxelTree* tree) const {
  if (!factory_) {
    foundation::logMessage("fluxelnode -initwithname should only be called for concrete subclasses");
    return nullptr;
  }
  return factory_(name, tree);
}

Ref<FluxelNode> FluxelNodeClass::makeWithDesignatedInit(FluxelNodeInit init) const {
  return designated_ ? designated_(std::move(init)) : nullptr;
}
