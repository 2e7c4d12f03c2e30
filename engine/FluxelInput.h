// FluxelInput: the downstream end of a connection.
//
// Owned by a node (image or value input), a parameter (the port that lets
// another node drive it) or the tree (the root input "Final output"); the
// owner reference is not held. An input is fed by at most one output, which it
// holds while connected. Connection changes are reported to owners that take
// the notice (FluxelInputConnectionObserver); nothing else is told.
//
// Connections that would close a cycle (the feeding node is this input's node
// or lies downstream of it) are refused: every walk of the graph assumes it
// is acyclic.
#pragma once

#include <optional>
#include <string>

#include "engine/FluxelGraphTypes.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Object.h"

class FluxelInput;
class FluxelNode;
class FluxelOutput;

// Optional owner notice: an owner that implements it hears every connection
// change of its inputs (parameters pass it on to their node).
class FluxelInputConnectionObserver {
 public:
  virtual ~FluxelInputConnectionObserver() = default;
  virtual void connectionDidChangeForInput(FluxelInput* input) = 0;
};

class FluxelInput : public foundation::Object, public foundation::Coding {
 public:
  FluxelInput(FluxelPortDataType type, std::string name);
  ~FluxelInput() override;

  void setOwner(foundation::Object* owner) { owner_ = owner; }
  foundation::Object* owner() const { return owner_; }
  // The node this input serves: its owner node, or the owner node of its
  // parameter; none for the tree's root input or a free input.
  FluxelNode* consumerNode() const;

  FluxelPortDataType type() const { return type_; }
  void setType(FluxelPortDataType type) { type_ = type; }
  const std::string& name() const { return name_; }

  bool isConnected() const { return bool(connectedOutput_); }
  FluxelOutput* connectedOutput() const { return connectedOutput_.get(); }
  FluxelNode* connectedNode() const;
  // Connected to an output whose type is not colour.
  bool connectionIsScalar() const;

  // Replaces any old link with `output` (none leaves the input unconnected)
  // and tells the owner once. Answers NO, changing nothing, when the link
  // would close a cycle.
  bool connectToOutput(FluxelOutput* output);
  // Breaks the link and tells the owner; nothing when unconnected.
  void disconnect();
  // The document reader's raw restore of an archived link: both sides, no
  // notice, no cycle test. The reader checks the finished graph with
  // FluxelGraphWalk::containsCycle and refuses a cyclic document.
  void restoreConnection(FluxelOutput* output);

  const std::optional<std::string>& connectorNote() const { return connectorNote_; }
  void setConnectorNote(std::optional<std::string> note) { connectorNote_ = std::move(note); }
  // One width everywhere: the position is a double on nodes, tree and port.
  double connectorNotePosition() const { return connectorNotePos_; }
  void setConnectorNotePosition(double position) { connectorNotePos_ = position; }

  // Variable of the connected output; none when unconnected.
  std::optional<std::string> fragProgVariableName() const;
  std::optional<std::string> fragProgVariableNameWithReusePtr(bool* reuse) const;

  // Same type and name, unconnected, no owner; the note travels only when set.
  virtual foundation::Ref<FluxelInput> copy() const;

  std::string className() const override { return "FluxelInput"; }

  // Archiving (effect documents): name, type, owner, connection, note.
  std::string archiveClassName() const override { return className(); }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;

 private:
  void breakLink();
  void notifyOwner();

  std::string name_;
  FluxelPortDataType type_;
  foundation::Object* owner_ = nullptr;
  foundation::Ref<FluxelOutput> connectedOutput_;
  std::optional<std::string> connectorNote_;
  double connectorNotePos_ = 0;
};
