// FluxelTree's program operations: each forwards to the generator, the
// generation state or the dialect operations.
#include "engine/FluxelFragProgGenerator.h"
#include "engine/FluxelFragProgState.h"
#include "engine/FluxelProgramDialects.h"
#include "engine/FluxelTree.h"

#include "engine/FluxelNode.h"

std::string FluxelTree::arbFragProgRepresentation() { return FluxelFragProgGenerator(*this).generate(); }

std::string FluxelTree::createFragProgVariableInitString() const {
  // The cast gives null both when generation_ is null and when it holds another kind of state;
  // either way the caller gets an empty string, not a failure.
  auto* state = dynamic_cast<const FluxelFragProgState*>(generation_);
  return state ? FluxelFragProgGenerator::variableInitString(*this, *state) : std::string();
}

// With no generation state set, the note is silently dropped, so callers need not check first.
void FluxelTree::noteMissingFragProgVariable() {
  if (generation_) generation_->noteMissingVariable();
}

bool FluxelTree::isTexUnitInUse(uint32_t unit) const {
  return FluxelProgramDialects::isTexUnitInUse(*this, unit);
}

// The helper object lives for this call only; repeated calls each build a new one on the same
// tree.
std::optional<std::string> FluxelTree::stringRepresentationInDialect(uint32_t dialect) {
  return FluxelProgramDialects(*this).stringRepresentationInDialect(dialect);
}

// The dialect is ignored and the answer is nullopt for every value, so callers must cope with
// having no binary form.
std::optional<foundation::Data> FluxelTree::binaryRepresentationInDialect(uint32_t) const { return std::nullopt; }

std::string FluxelTree::fpClosureRepresentation() { return FluxelProgramDialects(*this).fpClosureRepresentation(); }

std::optional<std::string> FluxelTree::ecmaScriptRepresentation() {
  return FluxelProgramDialects(*this).ecmaScriptRepresentation();
}

std::optional<std::string> FluxelTree::d3dPixelShaderAssemblyRepresentation(const char* shaderClass,
                                                                           struct _KRMap** regMap) {
  return FluxelProgramDialects(*this).d3dPixelShaderAssemblyRepresentation(shaderClass, regMap);
}

bool FluxelTree::needsBufferedRendering() const {
  return FluxelProgramDialects::needsBufferedRendering(*this);
}

bool FluxelTree::containsBufferedRenderingNodes() const {
  return FluxelProgramDialects::containsBufferedRenderingNodes(*this);
}

bool FluxelTree::canBeRepresentedAsClosure() const {
  return FluxelProgramDialects::canBeRepresentedAsClosure(*this);
}

// The input alone decides: this tree is not passed on, so asking through another tree gives the
// same answer.
bool FluxelTree::branchCanBeRepresentedAsClosure(const FluxelInput* input) {
  return FluxelProgramDialects::branchCanBeRepresentedAsClosure(input);
}
