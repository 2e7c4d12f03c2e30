// FluxelFragProgGenerator: turns the pixel-wise stretch of a tree that the
// root input reaches into one fragment program.
//
// FluxelTree::arbFragProgRepresentation runs it. One generation, under the
// tree's encoding lock: a fresh FluxelFragProgState is installed on the tree
// (the nodes name their variables through the tree), the live output stands
// in for the root's connection, every reached node is told begin / end, and
// the root node's text (with everything upstream of it) is laid out for the
// tree's dialect:
//
//   ARB family   head, comment line, prologue, body, "MOV result.color, v; ",
//                alpha line, "END"
//   closure      "!!ARBfp1.0", body, "MOV r1, v;", "END"
//   Direct3D     prologue, body, alpha lines, "mov oC0, v;"
//
// A node that cannot give its text, or a variable that comes out missing,
// gives the mid-grey program instead. The tree and its links are left as
// they were found.
#pragma once

#include <optional>
#include <string>

#include "engine/FluxelProgramDialect.h"

class FluxelFragProgState;
class FluxelNode;
class FluxelTree;

class FluxelFragProgGenerator {
 public:
  explicit FluxelFragProgGenerator(FluxelTree& tree) : tree_(tree) {}

  // The whole program in the tree's current dialect; empty when the root is unconnected.
  std::string generate();

  // The PARAM and TEMP declarations of a running generation.
  static std::string variableInitString(const FluxelTree& tree, const FluxelFragProgState& state);
  // The opaque mid-grey program written when the tree's program cannot be built.
  static std::string greyProgram(FluxelProgramDialect dialect);
  // Output register of a dialect ("result.color", "r1", "oC0").
  static const char* outputRegister(FluxelProgramDialect dialect);
  // The fixed comment line behind the head: it never carries names or other
  // text from outside the system.
  static const char* const kCommentLine;

 private:
  // The text of `top` with everything upstream of it, as the nodes'
  // arbFragProgRepresentation builds it, but feeders first with an explicit
  // stack: each node's own call finds its feeders done, so no call recurses.
  static std::optional<std::string> bodyText(FluxelNode* top);
  std::string layOut(const FluxelFragProgState& state, const std::string& body, std::string v) const;

  FluxelTree& tree_;
};
