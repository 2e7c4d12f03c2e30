// Helpers for the C interface tests: UTF-16 paths, records, small trees.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cascor/CascorC.h"
#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelTree.h"

namespace capitest {

struct UTF16Path {
  explicit UTF16Path(const std::string& path) : units(path.begin(), path.end()) {}
  KRUTF16String get() const { return KRUTF16String{units.size(), units.data()}; }
  std::u16string units16() const { return std::u16string(units.begin(), units.end()); }
  std::basic_string<uint16_t> units;
};

// A zeroed record that frees its texts when it goes.
struct Record {
  KRError err{};
  ~Record() { KRErrorClear(&err); }
  KRError* operator&() { return &err; }
  std::string location() const { return err.location ? err.location : ""; }
  std::string description() const { return err.description ? err.description : ""; }
};

// Makes a registered node by display name and adds it to the tree.
inline FluxelNode* addNode(FluxelTree& tree, const char* displayName) {
  CascorRegisterNodeClasses();
  const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassNamed(displayName);
  EXPECT_NE(k, nullptr) << displayName;
  if (!k) return nullptr;
  auto node = k->makeNode(displayName, &tree);
  tree.addNode(node.get());
  return node.get();
}

}  // namespace capitest
