/*
 * Collects class descriptors from a built-in table and from families registered at start-up, then
 * freezes them into one sorted list. Registration appends accessors under a mutex; the first
 * request for the list sets the built flag under the same mutex, so later families are turned
 * away. The category map is derived from that list, and the look-ups are linear scans over one or
 * the other, so a look-up can also be what builds the list.
 */
#include "engine/FluxelNodeRegistry.h"

#include <algorithm>
#include <mutex>
#include <strings.h>

#include "engine/FluxelNode.h"
#include "engine/FluxelNodeClass.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/Log.h"

namespace {

using DescriptorAccessor = FluxelNodeRegistry::DescriptorAccessor;

// The engine's own classes; the node families add theirs.
const DescriptorAccessor kEngineClasses[] = {
    &FluxelTextureSourceNode::classDescriptor,
};

struct FamilyList {
  std::mutex mutex;
  std::vector<DescriptorAccessor> accessors;
  bool built = false;
};

// Created on first call, so static initialisers elsewhere can already register, and never deleted,
// so it outlasts static destruction.
FamilyList& families() {
  static FamilyList* list = new FamilyList();
  return *list;
}

}  // namespace

int compareNodeClassesByLocalizedName(const FluxelNodeClass& a, const FluxelNodeClass& b,
                                      const FluxelNodeClass& context) {
  // strcasecmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  int order = strcasecmp(context.localizedNameForNodeClass(a).c_str(), context.localizedNameForNodeClass(b).c_str());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

const FluxelNodeRegistry::ClassList& FluxelNodeRegistry::registeredNodeClasses() {
  // The initialiser runs once even when threads race for it. Accessors and naming calls made
  // inside must not register a family or ask for this list again: the mutex is held and is not
  // recursive.
  static const ClassList list = [] {
    ClassList classes;
    FamilyList& f = families();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.built = true;
    for (DescriptorAccessor accessor : kEngineClasses) classes.push_back(&accessor());
    for (DescriptorAccessor accessor : f.accessors) classes.push_back(&accessor());
    const FluxelNodeClass& context = FluxelNode::classDescriptor();
    // Stable, so classes with equal names stay in collection order: the engine's table first, then
    // families as registered.
    std::stable_sort(classes.begin(), classes.end(), [&](const FluxelNodeClass* a, const FluxelNodeClass* b) {
      return compareNodeClassesByLocalizedName(*a, *b, context) < 0;
    });
    return classes;
  }();
  return list;
}

void FluxelNodeRegistry::registerNodeClassFamily(const std::vector<DescriptorAccessor>& family) {
  FamilyList& f = families();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.built) {
    foundation::logMessage("*** %s: node classes registered after the registry was built (%zu ignored)",
                           "FluxelNodeRegistry::registerNodeClassFamily", family.size());
    return;
  }
  f.accessors.insert(f.accessors.end(), family.begin(), family.end());
}

const FluxelNodeRegistry::CategoryMap& FluxelNodeRegistry::registeredNodeCategories() {
  static const CategoryMap map = [] {
    CategoryMap categories;
    for (const FluxelNodeClass* k : registeredNodeClasses()) {
      const std::string category = k->nodeClassCategory();
      auto it = std::find_if(categories.begin(), categories.end(), [&](const auto& e) { return e.first == category; });
      if (it == categories.end()) {
        categories.emplace_back(category, ClassList{});
        categories.back().second.reserve(32);
        // emplace_back may have moved the storage, so the iterator is taken afresh.
        it = categories.end() - 1;
      }
      it->second.push_back(k);
    }
    return categories;
  }();
  return map;
}

const FluxelNodeClass* FluxelNodeRegistry::nodeClassNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  // Both keys of a class are tested before the next class, so the first class in sorted order that
  // matches either one wins.
  for (const FluxelNodeClass* k : registeredNodeClasses()) {
    if (auto packageID = k->nodeClassPackageID(); packageID && *packageID == name) return k;
    if (k->nodeClassName() == name) return k;
  }
  return nullptr;
}

const FluxelNodeRegistry::ClassList* FluxelNodeRegistry::nodeClassesForCategoryNamed(const std::string& category) {
  for (const auto& entry : registeredNodeCategories())
    if (entry.first == category) return &entry.second;
  return nullptr;
}

const FluxelNodeClass* FluxelNodeRegistry::nodeClassWithClassName(const std::string& className) {
  for (const FluxelNodeClass* k : registeredNodeClasses())
    if (k->className() == className) return k;
  return nullptr;
}
