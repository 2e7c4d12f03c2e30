// FluxelFragProgState: the naming state of one fragment-program generation.
//
// Made empty by FluxelFragProgGenerator at the start of a generation and
// installed on the tree, whose naming operations forward here, until the end.
// It holds the output variables (keyed by port identity), the constant colour
// vectors, the temporaries and their pool, and the image variables of the
// source nodes the walk reached. Every container keeps insertion order, so
// the prologue lists its entries the same way on every run.
//
// It also notes a variable that came out missing (a pass-through of nothing,
// an unconnected bypass): the generator then writes its grey program; and,
// once every reached node has begun, it remembers each output's variable
// answer so that naming stays linear in the number of nodes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/FluxelProgramDialect.h"
#include "engine/FluxelProgramGenerationContext.h"

class FluxelNode;
class FluxelOutput;
class FluxelTextureSourceNode;

class FluxelFragProgState : public FluxelProgramGenerationContext {
 public:
  struct ColorVector {
    std::string name;
    std::string value;
  };

  explicit FluxelFragProgState(FluxelProgramDialect dialect) : dialect_(dialect) {}

  // ----- FluxelProgramGenerationContext
  std::optional<std::string> generateFragProgVariableForOutput(FluxelOutput* output) override;
  std::string getTempFragProgVariable() override;
  std::string getFreshTempFragProgVariable() override;
  std::string getFragProgVectorForOutput(FluxelOutput* output, float red, float green, float blue,
                                         float alpha) override;
  void noteMissingVariable() override { missingVariable_ = true; }
  const RememberedVariable* rememberedVariable(const FluxelOutput* output) const override;
  void rememberVariable(const FluxelOutput* output, RememberedVariable answer) override;
  // From now on answers are remembered (the generator calls it once every
  // reached node has begun).
  void startRemembering() { remembering_ = true; }

  // ----- source nodes reached by the walk (the generator records them)
  void recordReachedNode(FluxelNode* node);
  // Whether a reached source node other than `self` reads image `index`.
  bool anotherSourceReadsImage(const FluxelTextureSourceNode* self, int32_t index) const;

  // ----- what the prologue reads, in insertion order
  FluxelProgramDialect dialect() const { return dialect_; }
  uint64_t variableCounter() const { return counter_; }
  // Output variable names as made (with ".x" for non-colour outputs).
  const std::vector<std::string>& outputVariables() const { return outputVariableNames_; }
  const std::vector<ColorVector>& colorVectors() const { return colorVectors_; }
  const std::vector<std::string>& temporaries() const { return temporaries_; }
  // Distinct image indexes of the reached source nodes, first reached first.
  const std::vector<int32_t>& imageIndexes() const { return imageIndexes_; }
  bool hasMissingVariable() const { return missingVariable_; }

 private:
  std::string makeTemporary();

  FluxelProgramDialect dialect_;
  uint64_t counter_ = 0;
  std::unordered_map<const FluxelOutput*, std::string> outputVariables_;
  std::vector<std::string> outputVariableNames_;
  std::unordered_map<const FluxelOutput*, size_t> colorVectorIndex_;
  std::vector<ColorVector> colorVectors_;
  std::vector<std::string> temporaries_;
  std::vector<std::string> pool_;  // handed out again by getTempFragProgVariable; never shrinks
  std::unordered_map<int32_t, std::vector<const FluxelTextureSourceNode*>> sourcesByImage_;
  std::unordered_set<const FluxelNode*> recordedSources_;
  std::vector<int32_t> imageIndexes_;
  bool missingVariable_ = false;
  bool remembering_ = false;
  std::unordered_map<const FluxelOutput*, RememberedVariable> remembered_;
};
