// FluxelTreeDescription: effects built from short descriptions.
//
// A description is a property-list or JSON dictionary whose "rootNode" names
// a chain of nodes, each feeding the first input of the one below it, with a
// few parameter values:
//
//   {"rootNode": {"nodeClass": "Invert", "name": "inv", "outputIndex": 0,
//                 "paramValues": [{"name": "Effect opacity", "floatValue": 0.5}],
//                 "upstreamNode": {"nodeClassName": "Blur", ...}}}
//
// The tree starts as the default tree (its source node "Input" feeds the
// top of the chain). Nodes are made by class text through the node maker:
// by default the node registry (package identifier, display name or class
// name); the plug-in registry installs its own maker so that plug-ins join.
// Layout: the root node at (200, 80), each node above it 90 further in y, the
// source node 100 below the top of the chain.
//
// Values are applied the way an edit applies them: the node is told each
// value changed, so Slider, Color Picker and Image nodes bind the slot that
// their popup names, and the tree reads back from its document as it was
// built. A "name" the node took stays when values would rename it.
//
// Values of the wrong kind never end the host: an entry that is not a
// dictionary, a name that is not text or a value that is not a number is
// skipped (logged); an out-of-range "selectedItem" is skipped with a log line.
// Errors (domain "CascorErrorDomain"): 132401 no root node or class, 132402 the
// root node's class made no node.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class FluxelInput;
class FluxelNode;
class FluxelOutput;
class FluxelTree;

class FluxelTreeDescription {
 public:
  enum ErrorCode : int64_t {
    kErrorNoRootNode = 132401,
    kErrorCannotCreateRootNode = 132402,
  };

  // `createNodeForClassNamed:name:ownerTree:`: a new node, not yet added to the tree, or none.
  using NodeMaker = std::function<foundation::Ref<FluxelNode>(
      const std::string& classText, const std::optional<std::string>& name, FluxelTree* tree)>;
  // Replaces the process-wide maker; an empty function restores the registry's.
  static void setNodeMaker(NodeMaker maker);
  static foundation::Ref<FluxelNode> createNodeForClassNamed(const std::string& classText,
                                                             const std::optional<std::string>& name,
                                                             FluxelTree* tree);

  // `treeFromPlist:error:`.
  static foundation::Ref<FluxelTree> treeFromPlist(const foundation::Value& plist,
                                                   foundation::Ref<foundation::Error>* outError);
  // JSON text to a description, then treeFromPlist; a JSON syntax error
  // comes back as the reader's error.
  static foundation::Ref<FluxelTree> treeFromJSON(std::string_view json, foundation::Ref<foundation::Error>* outError);

  // `createNodeFromPlist`: the node named by a node dictionary, or none.
  static foundation::Ref<FluxelNode> createNodeFromPlist(const foundation::Dictionary& node, FluxelTree* tree);
  // `createRecursivelyUpstreamNodesFromPlistAndConnectBetween`: builds the
  // chain above `input` (owned by the node described by `node`, placed at
  // x, y) and ends it on `source`.
  static void createUpstreamNodesFromPlistAndConnectBetween(const foundation::Dictionary& node, FluxelInput* input,
                                                            FluxelOutput* source, FluxelTree* tree, double x,
                                                            double y);
  // `takeParamValuesFromPlist:`: applies parameter dictionaries to the node,
  // telling it after each value it set (valueChangedForParameter).
  static void takeParamValuesFromPlist(FluxelNode& node, const foundation::Value& paramValues);

  // The output of `node` that "outputIndex" chooses (0 when absent or out of range).
  static FluxelOutput* outputChosenByPlist(const foundation::Dictionary& description, FluxelNode& node);
};
