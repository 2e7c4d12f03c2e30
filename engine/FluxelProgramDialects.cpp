/*
 * Writes a tree's program in a requested dialect and answers questions about its nodes. Text forms
 * go through generateInDialect, which switches the tree's dialect, runs the generator and switches
 * back; ECMAScript and Direct3D then convert that intermediate text. The tests change nothing:
 * some walk upstream from the root, others scan the whole node list, so unconnected nodes count
 * only in the latter.
 */
#include "engine/FluxelProgramDialects.h"

#include "engine/ECMAScriptTranslator.h"
#include "engine/FluxelFragProgGenerator.h"
#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRShaderConverter.h"

namespace {

// Sets the tree's dialect for one generation; back to 0 afterwards, also
// when a node's hook threw.
class DialectScope {
 public:
  DialectScope(FluxelTree& tree, FluxelProgramDialect dialect) : tree_(tree) { tree_.setOutputDialect(dialect); }
  ~DialectScope() { tree_.setOutputDialect(kFluxelProgramDialect_ARBfp); }
  // A copy would set the dialect back when it is destroyed, possibly while generation is still
  // running.
  DialectScope(const DialectScope&) = delete;
  DialectScope& operator=(const DialectScope&) = delete;

 private:
  FluxelTree& tree_;
};

// Whether some node upstream of `start` (itself included) passes `test`.
template <class Test>
bool anyUpstream(FluxelNode* start, Test test) {
  bool found = false;
  if (start)
    FluxelGraphWalk::walkUpstream(start, [&](FluxelNode* node) {
      // The walk itself is not cut short; once a node has matched, the test is just no longer
      // called.
      if (!found && test(*node)) found = true;
    });
  return found;
}

}  // namespace

std::string FluxelProgramDialects::generateInDialect(FluxelProgramDialect dialect) {
  // Declared before the generator runs, so the dialect holds until the returned text is complete.
  DialectScope scope(tree_, dialect);
  return FluxelFragProgGenerator(tree_).generate();
}

std::optional<std::string> FluxelProgramDialects::stringRepresentationInDialect(FluxelProgramDialect dialect) {
  switch (dialect) {
    case kFluxelProgramDialect_ARBfp:
      return tree_.arbFragProgRepresentation();
    case kFluxelProgramDialect_Closure:
      return fpClosureRepresentation();
    case kFluxelProgramDialect_ECMAScript:
      return ecmaScriptRepresentation();
    case kFluxelProgramDialect_D3D_ps_3_0:
      return d3dPixelShaderAssemblyRepresentation("ps_3_0", nullptr);
    case kFluxelProgramDialect_D3D_ps_2_a:
      return d3dPixelShaderAssemblyRepresentation("ps_2_a", nullptr);
    default:
      return d3dPixelShaderAssemblyRepresentation("ps_2_0", nullptr);
  }
}

std::string FluxelProgramDialects::fpClosureRepresentation() { return generateInDialect(kFluxelProgramDialect_Closure); }

std::optional<std::string> FluxelProgramDialects::ecmaScriptRepresentation() {
  std::string program = generateInDialect(kFluxelProgramDialect_ECMAScript);
  if (program.empty()) return std::nullopt;
  return ConvertARBFragmentProgramIntermediateToECMAScript(program);
}

std::optional<std::string> FluxelProgramDialects::d3dPixelShaderAssemblyRepresentation(const char* shaderClass,
                                                                                      KRMapRef* regMap) {
  // Cleared first, so that a return before the conversion leaves no stale map with the caller.
  if (regMap) *regMap = nullptr;
  const char* name = shaderClass ? shaderClass : "ps_2_0";
  // The name is reduced to one of three dialects for the generator but reaches the converter
  // unchanged: "ps_2_b" generates as ps_2_0 and is converted as "ps_2_b".
  std::string program = generateInDialect(FluxelDialectFromD3DPixelShaderClass(name));
  if (program.empty()) return std::nullopt;
  KRD3DConversionOptions options{1, tree_.hostValueSlots().colorPickers().data(), 5, 0, 0, regMap};
  char* text = nullptr;
  KRError err{};
  // Success without any text is treated as a failure too.
  if (!KRConvertShaderString_OpenGLARBfp_to_D3DPS_(program.c_str(), name, &text, &options, &err) || !text) {
    foundation::logMessage("** %s: %s", "-[FluxelTree d3dPixelShaderAssemblyRepresentation:regMapPtr:]",
                           err.description ? err.description : "no result");
    // The description belongs to the error, so it is logged before the error is cleared.
    KRErrorClear(&err);
    kr_free(text);
    return std::nullopt;
  }
  KRErrorClear(&err);
  // Copied into a string before the converter's buffer is freed.
  std::string result(text);
  kr_free(text);
  return result;
}

bool FluxelProgramDialects::needsBufferedRendering(const FluxelTree& tree) {
  // A live output takes precedence over the root's connection. With neither, no node is reached
  // and the answer is false.
  FluxelOutput* feeder = tree.liveOutput() ? tree.liveOutput() : tree.rootInput()->connectedOutput();
  return anyUpstream(feeder ? feeder->ownerNode() : nullptr,
                     [](FluxelNode& node) { return node.needsBufferedRendering(); });
}

bool FluxelProgramDialects::containsBufferedRenderingNodes(const FluxelTree& tree) {
  for (const auto& node : tree.allNodes())
    if (node->needsBufferedRendering()) return true;
  return false;
}

bool FluxelProgramDialects::canBeRepresentedAsClosure(const FluxelTree& tree) {
  // Unlike the buffered test, this one ignores the live output.
  return branchCanBeRepresentedAsClosure(tree.rootInput());
}

bool FluxelProgramDialects::branchCanBeRepresentedAsClosure(const FluxelInput* input) {
  // One refusing node is enough to rule the closure out. An unconnected or null input has none, so
  // it counts as representable.
  return !anyUpstream(input ? input->connectedNode() : nullptr,
                      [](FluxelNode& node) { return !node.nodeClass().canParticipateInClosure(); });
}

bool FluxelProgramDialects::isTexUnitInUse(const FluxelTree& tree, uint32_t unit) {
  for (const auto& node : tree.allNodes())
    if (node->consumesTexUnit(unit)) return true;
  return false;
}
