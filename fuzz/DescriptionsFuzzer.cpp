// Fuzz target: effect descriptions, read as JSON through treeFromJSON and, for
// property-list text or bytes, through treeFromPlist. Every tree that reads
// has its program text generated and is written and read back.
#include <cstdint>
#include <optional>

#include "EngineFuzzSupport.h"
#include "engine/FluxelTreeDescription.h"
#include "platform/foundation/PropertyList.h"

namespace {

bool looksLikePropertyList(std::string_view text) {
  return text.rfind("bplist", 0) == 0 || text.rfind("<?xml", 0) == 0 || text.rfind("<plist", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::bytesAsText(data, size);
  foundation::Ref<foundation::Error> error;
  foundation::Ref<FluxelTree> tree;
  if (looksLikePropertyList(text)) {
    foundation::PlistPtr node = foundation::PropertyList::parse(text, true, &error);
    std::optional<foundation::Value> plist = node ? foundation::PropertyList::toValue(node.get(), &error) : std::nullopt;
    if (plist) tree = FluxelTreeDescription::treeFromPlist(*plist, &error);
  } else {
    tree = FluxelTreeDescription::treeFromJSON(text, &error);
  }
  if (!tree) return 0;
  fuzz::generatePrograms(*tree, size);
  fuzz::writeAndReadBack(*tree);
  return 0;
}
