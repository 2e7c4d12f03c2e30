// EngineFuzzSupport: what the fuzz targets that read through the engine share.
//
// Once a reader gives a tree, the tree is used the way hosts use it: its
// program text is generated (ARB text and one more dialect, chosen by the
// input so that every dialect is reached), its properties asked, and its
// document bytes written and read back (useTree, which keeps each run cheap).
// An effect that reads but breaks in any of these steps is a finding, as is
// a written document that does not read again.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "cascor/CascorNodeClasses.h"
#include "engine/FluxelDocument.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelProgramDialect.h"
#include "engine/FluxelTree.h"

namespace fuzz {

inline void setUpEngine() {
  quietLogs();
  CascorRegisterNodeClasses();
}

// Generates `tree`'s program text in ARB and in the dialect `choice` picks.
inline void generatePrograms(FluxelTree& tree, size_t choice) {
  static const FluxelProgramDialect kDialects[] = {kFluxelProgramDialect_Closure, kFluxelProgramDialect_ECMAScript,
                                                   kFluxelProgramDialect_D3D_ps_2_0, kFluxelProgramDialect_D3D_ps_2_a,
                                                   kFluxelProgramDialect_D3D_ps_3_0};
  std::string arb = tree.arbFragProgRepresentation();
  std::optional<std::string> other = tree.stringRepresentationInDialect(kDialects[choice % std::size(kDialects)]);
  bool buffered = tree.needsBufferedRendering();
  bool closure = tree.canBeRepresentedAsClosure();
  (void)arb, (void)other, (void)buffered, (void)closure;
}

// Writes `tree` as a document and reads it back; a tree the engine holds
// always writes, and what it writes always reads.
inline void writeAndReadBack(FluxelTree& tree) {
  foundation::Ref<foundation::Error> error;
  std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree, &error);
  if (!bytes) std::abort();
  foundation::Ref<FluxelTree> again = FluxelDocument::treeFromDotCascorXMLData(*bytes, nullptr, &error);
  if (!again) std::abort();
}

// One run stays cheap whatever the input. A tree of more than kMaxUsedNodes
// nodes is only read: reading is what such inputs test, and generating for
// them costs many runs of a small input. A written document holds every key
// of every node (about 10 KB a node), so reading one back costs several times
// the reading of a small input: only one input in kRoundTripEvery, picked by
// its bytes (a run does the same each time), is written and read back.
constexpr size_t kMaxUsedNodes = 16;
constexpr uint32_t kRoundTripEvery = 8;

inline bool isSmallEnoughToUse(FluxelTree& tree) { return tree.allNodes().size() <= kMaxUsedNodes; }

inline bool isPickedForRoundTrip(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % kRoundTripEvery == 0;
}

// Uses the tree that `data` read as hosts do, within the bounds above.
inline void useTree(FluxelTree& tree, const uint8_t* data, size_t size) {
  if (!isSmallEnoughToUse(tree)) return;
  generatePrograms(tree, size);
  if (isPickedForRoundTrip(data, size)) writeAndReadBack(tree);
}

}  // namespace fuzz
