/*
 * Connects class names found in documents to factories that make blank objects, through the shared
 * archive class registry. registerOnce fills in the engine's classes, the registered node classes
 * and the aliases; further node classes can be added one at a time. Hidden classes are also kept
 * in a list of their own, guarded by a mutex, so that they can be found by name. Both routes hold
 * pointers to the class descriptors, which must therefore outlive their registration.
 */
#include "engine/FluxelArchiveClasses.h"

#include <mutex>
#include <vector>

#include "engine/FluxelInput.h"
#include "engine/FluxelKRFilterPluginNode.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelNodeClass.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelParameter.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/orvkit/OVCurveList.h"

using foundation::ArchiveClassRegistry;
using foundation::Object;
using foundation::Ref;

namespace {

// Archived name -> the name it is read as.
const char* const kAliases[][2] = {
    {"FluxelBufNode_2DMin", "FluxelBufNode_2DMinMax"},  // retired minimum/maximum classes
    {"FluxelBufNode_2DMax", "FluxelBufNode_2DMinMax"},
    {"GSMutableSet", "NSMutableSet"},  // the GNUstep collection classes
    {"GSSet", "NSSet"},
    {"GSMutableArray", "NSMutableArray"},
    {"GSArray", "NSArray"},
};

struct HiddenClasses {
  std::mutex lock;
  std::vector<const FluxelNodeClass*> classes;
};

// Created on first use, so registration also works while other static objects are still being set
// up.
HiddenClasses& hiddenClasses() {
  static HiddenClasses h;
  return h;
}

}  // namespace

void FluxelArchiveClasses::registerHiddenNodeClass(const FluxelNodeClass& nodeClass) {
  // Done before the lock is taken, and repeated even if the class is already on the hidden list.
  registerNodeClass(nodeClass);
  HiddenClasses& h = hiddenClasses();
  std::lock_guard<std::mutex> guard(h.lock);
  // Duplicates are recognised by address, not by name. Two descriptors with the same class name
  // would both be kept, and the lookup would return the earlier one.
  for (const FluxelNodeClass* k : h.classes)
    if (k == &nodeClass) return;
  h.classes.push_back(&nodeClass);
}

// Gives null for an unknown name. The lock covers only the search; the pointer stays usable
// afterwards because the list does not own the descriptors.
const FluxelNodeClass* FluxelArchiveClasses::hiddenNodeClassWithClassName(const std::string& className) {
  HiddenClasses& h = hiddenClasses();
  std::lock_guard<std::mutex> guard(h.lock);
  for (const FluxelNodeClass* k : h.classes)
    if (k->className() == className) return k;
  return nullptr;
}

void FluxelArchiveClasses::registerNodeClass(const FluxelNodeClass& nodeClass) {
  if (!nodeClass.canMakeBlankForDecoding()) return;
  // The factory captures this pointer rather than a copy of the descriptor, and uses it each time
  // a blank is made.
  const FluxelNodeClass* k = &nodeClass;
  ArchiveClassRegistry::shared().registerClass(nodeClass.className(),
                                               [k]() -> Ref<Object> { return k->makeBlankForDecoding(); });
}

void FluxelArchiveClasses::registerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    ArchiveClassRegistry& registry = ArchiveClassRegistry::shared();
    registry.registerClass("FluxelTree", []() -> Ref<Object> { return FluxelTree::create(false); });
    // Ports and parameters are made with placeholder arguments: data type 0 and an empty name for
    // ports, an empty string and null for parameters.
    registry.registerClass("FluxelInput",
                           []() -> Ref<Object> { return foundation::make<FluxelInput>(FluxelPortDataType(0), ""); });
    registry.registerClass("FluxelOutput",
                           []() -> Ref<Object> { return foundation::make<FluxelOutput>(FluxelPortDataType(0), ""); });
    registry.registerClass("FluxelParameter",
                           []() -> Ref<Object> { return foundation::make<FluxelParameter>("", nullptr); });
    // Takes the registry as it is at the first call. A node class added to it later is not picked
    // up here and needs its own registerNodeClass call.
    for (const FluxelNodeClass* k : FluxelNodeRegistry::registeredNodeClasses()) registerNodeClass(*k);
    registerNodeClass(FluxelKRFilterPluginNode::classDescriptor());  // plug-in nodes are outside the registry
    orvkit::OVCurveList::registerArchiveClass();  // the curves of curve and shape nodes
    for (const auto& alias : kAliases) registry.registerAlias(alias[0], alias[1]);
  });
}
