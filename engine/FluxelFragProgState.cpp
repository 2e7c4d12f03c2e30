/*
 * Hands out the names for one generation and records what the prologue must declare. A name goes
 * into its list the moment it is made, so a name used in a node's text has its declaration
 * waiting. Vectors and output variables are found again by their output's pointer, while
 * temporaries carry no key. Source nodes must be recorded before anotherSourceReadsImage is asked,
 * as it answers from the recorded ones alone.
 */
#include "engine/FluxelFragProgState.h"

#include <algorithm>

#include "engine/FluxelOutput.h"
#include "engine/FluxelTextureSourceNode.h"
#include "platform/foundation/Format.h"

std::optional<std::string> FluxelFragProgState::generateFragProgVariableForOutput(FluxelOutput* output) {
  if (!output) return std::nullopt;
  if (auto it = outputVariables_.find(output); it != outputVariables_.end()) return it->second;
  ++counter_;
  std::string name = foundation::format(dialect_ == kFluxelProgramDialect_Closure ? "r%llu" : "var%llu",
                                        static_cast<unsigned long long>(counter_));
  // The suffix is stored with the name: a scalar output asked second is var2.x on this and every
  // later request.
  if (output->type() != kFluxelPortDataType_Color) name += ".x";
  outputVariables_.emplace(output, name);
  outputVariableNames_.push_back(name);
  return name;
}

std::string FluxelFragProgState::makeTemporary() {
  std::string name = foundation::format("temp%i", int(temporaries_.size() + 1));
  temporaries_.push_back(name);
  pool_.push_back(name);
  return name;
}

std::string FluxelFragProgState::getTempFragProgVariable() {
  // Temporaries live only within one node's instructions, so the first pool
  // member serves every node that needs just one.
  if (!pool_.empty()) return pool_.front();
  return makeTemporary();
}

// Take the pooled temporary first when a node needs two. On an empty pool this makes temp1, which
// getTempFragProgVariable would then hand out again.
std::string FluxelFragProgState::getFreshTempFragProgVariable() { return makeTemporary(); }

std::string FluxelFragProgState::getFragProgVectorForOutput(FluxelOutput* output, float red, float green, float blue,
                                                           float alpha) {
  std::string value = foundation::format("{%f, %f, %f, %f}", double(red), double(green), double(blue), double(alpha));
  // The closure layout has no prologue to declare a vector in, so the literal itself is the
  // operand.
  if (dialect_ == kFluxelProgramDialect_Closure) return value;
  // The first colour given for an output stays; a later call with other components gets the same
  // name.
  if (auto it = colorVectorIndex_.find(output); it != colorVectorIndex_.end()) return colorVectors_[it->second].name;
  std::string name = foundation::format("fcolor%i", int(colorVectors_.size() + 1));
  colorVectorIndex_.emplace(output, colorVectors_.size());
  colorVectors_.push_back({name, std::move(value)});
  return name;
}

void FluxelFragProgState::recordReachedNode(FluxelNode* node) {
  auto* source = dynamic_cast<FluxelTextureSourceNode*>(node);
  // The walk reports a node once per edge, so repeats are dropped here; otherwise one source would
  // count as two readers.
  if (!source || !recordedSources_.insert(source).second) return;
  const int32_t index = source->indexOfSourceImage();
  auto& readers = sourcesByImage_[index];
  readers.push_back(source);
  // A negative index still counts its readers but gets no image variable.
  if (index >= 0 && readers.size() == 1) imageIndexes_.push_back(index);
}

bool FluxelFragProgState::anotherSourceReadsImage(const FluxelTextureSourceNode* self, int32_t index) const {
  auto it = sourcesByImage_.find(index);
  if (it == sourcesByImage_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [self](auto* s) { return s != self; });
}

const FluxelProgramGenerationContext::RememberedVariable* FluxelFragProgState::rememberedVariable(
    const FluxelOutput* output) const {
  auto it = remembered_.find(output);
  return it == remembered_.end() ? nullptr : &it->second;
}

void FluxelFragProgState::rememberVariable(const FluxelOutput* output, RememberedVariable answer) {
  // The first answer stays, since emplace does not overwrite.
  if (remembering_) remembered_.emplace(output, std::move(answer));
}
