// FluxelNodeRegistry: the node classes that the editor offers.
//
// A fixed list of class descriptors, built on first use and never changed:
// sorted by display name ignoring case, grouped by category (in list order
// within each category), with look-ups by package identifier or display name
// and by category. Plug-in nodes are made by the plug-in registry and do not
// enter this list. Built without a lock on first use, then only read.
#pragma once

#include <string>
#include <utility>
#include <vector>

class FluxelNodeClass;

// Case-insensitive order of the two classes' display names, as `context` names them.
int compareNodeClassesByLocalizedName(const FluxelNodeClass& a, const FluxelNodeClass& b,
                                      const FluxelNodeClass& context);

class FluxelNodeRegistry {
 public:
  using DescriptorAccessor = const FluxelNodeClass& (*)();
  using ClassList = std::vector<const FluxelNodeClass*>;
  // Category name -> its classes, categories in order of first appearance.
  using CategoryMap = std::vector<std::pair<std::string, ClassList>>;

  // Adds a node family's classes. Families register once, before the list is
  // first used (CascorRegisterNodeClasses does it for the library); a family
  // that comes later is refused with a log line, so the list never changes.
  static void registerNodeClassFamily(const std::vector<DescriptorAccessor>& family);

  // The same list object on every call.
  static const ClassList& registeredNodeClasses();
  static const CategoryMap& registeredNodeCategories();
  // The class whose package identifier, or else display name, equals `name`
  // exactly; none for "" or no match.
  static const FluxelNodeClass* nodeClassNamed(const std::string& name);
  // None when no registered class has that category.
  static const ClassList* nodeClassesForCategoryNamed(const std::string& category);
  // The registered class whose C++ class name (as documents record it) is `className`.
  static const FluxelNodeClass* nodeClassWithClassName(const std::string& className);
};
