// FluxelOutput: one result of a node, the upstream end of connections.
//
// Knows its owner node (not held) and its index in the node's output array,
// and holds every input it feeds. Only FluxelInput changes the consumer set
// (didConnectToInput / disconnectFromInput), so the two sides of a connection
// always agree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/FluxelGraphTypes.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Object.h"

class FluxelInput;
class FluxelNode;

class FluxelOutput : public foundation::Object, public foundation::Coding {
 public:
  FluxelOutput(FluxelPortDataType type, std::string name);
  ~FluxelOutput() override;

  const std::string& name() const { return name_; }
  FluxelPortDataType type() const { return type_; }
  void setType(FluxelPortDataType type) { type_ = type; }

  // Set by the node's designated constructor.
  void setOwnerNodeIndex(FluxelNode* node, int64_t index);
  FluxelNode* ownerNode() const { return ownerNode_; }
  int64_t index() const { return index_; }

  // The live consumer set, in connection order; each input appears once.
  const std::vector<foundation::Ref<FluxelInput>>& connectedInputs() const { return connectedInputs_; }

  // Consumer bookkeeping, called only by FluxelInput.
  void didConnectToInput(FluxelInput* input);
  void disconnectFromInput(FluxelInput* input);

  // Program variable of this output, as the owner node names it; none without
  // an owner node. `reuse` (may be null) receives the in-place reuse answer.
  std::optional<std::string> fragProgVariableNameWithReusePtr(bool* reuse) const;

  // Same type, name and index; no owner, no consumers.
  virtual foundation::Ref<FluxelOutput> copy() const;

  std::string className() const override { return "FluxelOutput"; }

  // Archiving (effect documents): name, type, index, owner, consumers. The
  // owner node sets the owner and index when it reads its output array.
  std::string archiveClassName() const override { return className(); }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 private:
  std::string name_;
  FluxelPortDataType type_;
  std::vector<foundation::Ref<FluxelInput>> connectedInputs_;
  FluxelNode* ownerNode_ = nullptr;
  int64_t index_ = 0;
};
