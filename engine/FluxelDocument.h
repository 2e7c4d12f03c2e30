// FluxelDocument: effect documents (".cascor"), a tree written as a keyed
// archive in the XML property-list form under the root key "FluxelTree".
//
// Writing clears the tree's output channel mask for the duration (documents
// carry mask 0), marks the tree as being encoded to file, and answers the
// bytes, or none with an error when any object failed to encode: a partly
// written document is never handed out. Reading cuts a "<!DOCTYPE ...>"
// declaration, reads the tree with the keyed unarchiver (only the classes of
// FluxelArchiveClasses are made), renames parameters from their class's
// nodeParameterNames, and brings nodes whose class now makes more parameters
// up to that count with default parameters. A document that does not read,
// names an unknown class, holds a cyclic or inconsistent graph, or holds a
// node with fewer ports than its class makes, gives none with an error.
//
// Callers: the C interface (load, save, serialize), favourite effects, the
// editor. Reading makes a new tree and needs no lock; writing takes the
// tree's encoding lock (inside FluxelTree::encodeWithCoder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedUnarchiver.h"

class FluxelTree;

class FluxelDocument {
 public:
  static const char* const kRootKey;                  // "FluxelTree"
  static const char* const kFileFormatVersion;        // "20080820.0"
  static const char* const kDocumentExtension;        // "cascor"
  static const char* const kLegacyDocumentExtension;  // "quorvane"

  // `dotCascorXMLDataRepresentation`: the document bytes.
  static std::optional<std::string> dotCascorXMLDataRepresentation(FluxelTree& tree,
                                                                   foundation::Ref<foundation::Error>* outError = nullptr);

  // `treeFromDotCascorXMLData:unarchiverDelegate:`; the delegate (may be
  // null) is handed to the keyed reader unchanged.
  static foundation::Ref<FluxelTree> treeFromDotCascorXMLData(std::string_view data,
                                                              foundation::KeyedUnarchiverDelegate* delegate,
                                                              foundation::Ref<foundation::Error>* outError = nullptr);
  // A plain keyed archive whose root object (key "root", else "FluxelTree")
  // is a tree: the legacy "quorvane" files.
  static foundation::Ref<FluxelTree> treeFromKeyedArchiveData(std::string_view data,
                                                              foundation::KeyedUnarchiverDelegate* delegate,
                                                              foundation::Ref<foundation::Error>* outError = nullptr);
  // "quorvane" (any case) reads as a plain keyed archive, anything else as a document.
  static foundation::Ref<FluxelTree> treeFromDataWithExtension(std::string_view data, const std::string& extension,
                                                               foundation::KeyedUnarchiverDelegate* delegate,
                                                               foundation::Ref<foundation::Error>* outError = nullptr);

  // The bytes without the first "<!DOCTYPE" ... ">" declaration.
  static std::string dataByCuttingDoctype(std::string_view data);
  // Renames the parameters of each node whose class has nodeParameterNames,
  // when the counts agree; logs the mismatch otherwise.
  static void renameParametersFromClassNames(FluxelTree& tree);
  // Appends default parameters to nodes that have fewer than their class
  // makes, and gives decoded parameters their class's default value and text.
  // NO (with *outError) when a node has fewer ports than its class makes.
  static bool completeNodesFromTheirClasses(FluxelTree& tree, foundation::Ref<foundation::Error>* outError);

 private:
  static foundation::Ref<FluxelTree> finishReading(const foundation::Value& root,
                                                   foundation::Ref<foundation::Error>* outError);
};
