// FluxelProgramDialects: a tree's program in the forms other than ARB text,
// and the tests that decide how a tree is rendered.
//
// The dialect operations set the tree's dialect for one generation and set it
// back to 0 afterwards: the closure form (a constant program the imaging
// layer evaluates on the CPU), the ECMAScript translation, and Direct3D
// pixel-shader assembly made by the imaging layer's converter. The FluxelTree
// operations of the same names forward here; hosts and the render engine call
// those.
#pragma once

#include <optional>
#include <string>

#include "engine/FluxelProgramDialect.h"
#include "platform/foundation/Value.h"
#include "platform/kiron/KRRef.h"

class FluxelInput;
class FluxelTree;

class FluxelProgramDialects {
 public:
  explicit FluxelProgramDialects(FluxelTree& tree) : tree_(tree) {}

  // 0 ARB text, 1 closure, 256 ECMAScript, 1025 / 1026 Direct3D "ps_2_a" /
  // "ps_3_0", anything else Direct3D "ps_2_0" (no register map).
  std::optional<std::string> stringRepresentationInDialect(FluxelProgramDialect dialect);
  std::string fpClosureRepresentation();
  // None when the tree has no program.
  std::optional<std::string> ecmaScriptRepresentation();
  // Assembly for the pixel-shader class; `regMap` (may be null) receives the
  // converter's register map, which belongs to the caller's KRPool. None when
  // the tree has no program or the converter refuses it (logged).
  std::optional<std::string> d3dPixelShaderAssemblyRepresentation(const char* shaderClass, KRMapRef* regMap);

  // ----- rendering tests
  // Whether a node reached from the root (through the live output when set)
  // needs buffered rendering.
  static bool needsBufferedRendering(const FluxelTree& tree);
  // Whether any node of the tree, connected or not, needs buffered rendering.
  static bool containsBufferedRenderingNodes(const FluxelTree& tree);
  // Whether every node the root's own connection reaches can be evaluated on the CPU.
  static bool canBeRepresentedAsClosure(const FluxelTree& tree);
  static bool branchCanBeRepresentedAsClosure(const FluxelInput* input);
  // Whether any node of the tree, connected or not, samples the texture unit.
  static bool isTexUnitInUse(const FluxelTree& tree, uint32_t unit);

 private:
  std::string generateInDialect(FluxelProgramDialect dialect);

  FluxelTree& tree_;
};
