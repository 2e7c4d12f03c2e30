/*
 * Turns an effect tree into keyed-archive bytes and back. Both readers decode a root object and
 * meet in finishReading, which checks its type and node count, then renames parameters and
 * completes nodes against their classes. Failures come back as an empty result with an error where
 * the caller asked for one. The class registration has to run before any archiver or unarchiver is
 * used, so each entry point that needs it makes the call itself.
 */
#include "engine/FluxelDocument.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelArchiveReadSession.h"
#include "engine/FluxelGraphWalk.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelNodeClass.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

using foundation::Error;
using foundation::Object;
using foundation::Ref;
using foundation::Value;

const char* const FluxelDocument::kRootKey = "FluxelTree";
const char* const FluxelDocument::kFileFormatVersion = "20080820.0";
const char* const FluxelDocument::kDocumentExtension = "cascor";
const char* const FluxelDocument::kLegacyDocumentExtension = "quorvane";

namespace {

Ref<Error> documentError(const std::string& message) {
  return Error::create(foundation::kFoundationErrorDomain, foundation::kCoderReadCorruptError, "document: " + message);
}

// Clears the tree's output channel mask and marks it as being written for the
// life of one document write, and puts both back however the write ends.
class DocumentWriteScope {
 public:
  explicit DocumentWriteScope(FluxelTree& tree) : tree_(tree), mask_(tree.outputChannelMask()) {
    // A tree without a mask is left alone here and in the destructor, so the setter runs either
    // twice or not at all.
    if (mask_) tree_.setOutputChannelMask(std::nullopt);
    tree_.setBeingEncodedToFile(true);
  }
  ~DocumentWriteScope() {
    tree_.setBeingEncodedToFile(false);
    if (mask_) tree_.setOutputChannelMask(mask_);
  }

 private:
  FluxelTree& tree_;
  std::optional<std::string> mask_;
};

// One fresh node of each class, made in a scratch tree, against which decoded
// nodes are compared.
class ReferenceNodes {
 public:
  const FluxelNode* forClass(const FluxelNodeClass& k) {
    // No reference exists for a class that cannot make nodes or whose instances define their own
    // ports and parameters; completeNodesFromTheirClasses skips such nodes.
    if (!k.hasFactory() || k.instanceDefinesPortsAndParameters()) return nullptr;
    auto it = nodes_.find(&k);
    // Made on first need and kept by class address, so a tree with fifty nodes of one class builds
    // a single reference.
    if (it == nodes_.end()) it = nodes_.emplace(&k, k.makeNode(k.proposedDefaultName(), scratch_.get())).first;
    return it->second.get();
  }

 private:
  Ref<FluxelTree> scratch_ = FluxelTree::create(false);  // outlives the nodes made in it
  std::map<const FluxelNodeClass*, Ref<FluxelNode>> nodes_;
};

}  // namespace

Ref<Error> FluxelDocument::sizeError(const FluxelTree& tree) {
  // A tree of exactly kMaximumNodeCount nodes still passes.
  if (tree.allNodes().size() <= kMaximumNodeCount) return nullptr;
  return documentError(
      foundation::format("the effect holds %zu nodes, more than %zu", tree.allNodes().size(), kMaximumNodeCount));
}

std::optional<std::string> FluxelDocument::dotCascorXMLDataRepresentation(FluxelTree& tree, Ref<Error>* outError) {
  if (Ref<Error> tooLarge = sizeError(tree)) {  // what the reader would refuse is not written
    foundation::setError(outError, tooLarge);
    return std::nullopt;
  }
  FluxelArchiveClasses::registerOnce();
  // Declared before the scope, so on return the scope puts the tree's state back before this
  // reference is dropped.
  Ref<FluxelTree> keepAlive(&tree);
  DocumentWriteScope scope(tree);
  try {
    foundation::KeyedArchiver archiver;
    archiver.encodeObject(Value(Ref<Object>(&tree)), kRootKey);
    // The bytes leave only through this return. An exception from encoding lands in one of the
    // handlers below, which fill in the error and fall through to the empty result.
    return archiver.finishEncoding();
  } catch (const foundation::CodingException& e) {
    foundation::setError(outError, e.error());
  } catch (const std::exception& e) {
    foundation::setError(outError, Error::create(foundation::kFoundationErrorDomain,
                                                 foundation::kCoderInvalidValueError,
                                                 std::string("archive: ") + e.what()));
  }
  return std::nullopt;
}

std::string FluxelDocument::dataByCuttingDoctype(std::string_view data) {
  static constexpr std::string_view kDoctype = "<!DOCTYPE";
  // The match is case-sensitive and the cut ends at the first closing bracket after the keyword.
  // With the keyword at offset 5 and the bracket at offset 20, bytes 5 to 20 go and the rest is
  // joined. If either is not found, the data comes back unchanged.
  const size_t start = data.find(kDoctype);
  if (start == std::string_view::npos) return std::string(data);
  const size_t end = data.find('>', start + kDoctype.size());
  if (end == std::string_view::npos) return std::string(data);
  std::string out(data.substr(0, start));
  out.append(data.substr(end + 1));
  return out;
}

Ref<FluxelTree> FluxelDocument::treeFromDotCascorXMLData(std::string_view data,
                                                         foundation::KeyedUnarchiverDelegate* delegate,
                                                         Ref<Error>* outError) {
  if (data.empty()) {
    foundation::setError(outError, documentError("no data"));
    return nullptr;
  }
  FluxelArchiveClasses::registerOnce();
  // Declared before the unarchiver, so the bytes outlive it.
  const std::string bytes = dataByCuttingDoctype(data);
  auto unarchiver = foundation::KeyedUnarchiver::create(bytes, outError);
  if (!unarchiver) return nullptr;
  unarchiver->setDelegate(delegate);
  FluxelArchiveReadSession outsideAnyTree;  // links of ports outside a tree are dropped, never made
  std::optional<Value> root = unarchiver->decodeTopLevelObjectForKey(kRootKey, outError);
  // Runs before the result is tested, so decoding is also finished when the root could not be
  // read.
  unarchiver->finishDecoding();
  if (!root) return nullptr;
  return finishReading(*root, outError);
}

Ref<FluxelTree> FluxelDocument::treeFromKeyedArchiveData(std::string_view data,
                                                         foundation::KeyedUnarchiverDelegate* delegate,
                                                         Ref<Error>* outError) {
  FluxelArchiveClasses::registerOnce();
  // The data goes in as it is: this path cuts no declaration and has no empty-data check of its
  // own, so create has to report unusable input.
  auto unarchiver = foundation::KeyedUnarchiver::create(data, outError);
  if (!unarchiver) return nullptr;
  unarchiver->setDelegate(delegate);
  const char* key = unarchiver->containsValueForKey("root") ? "root" : kRootKey;
  FluxelArchiveReadSession outsideAnyTree;  // links of ports outside a tree are dropped, never made
  std::optional<Value> root = unarchiver->decodeTopLevelObjectForKey(key, outError);
  unarchiver->finishDecoding();
  if (!root) return nullptr;
  return finishReading(*root, outError);
}

Ref<FluxelTree> FluxelDocument::treeFromDataWithExtension(std::string_view data, const std::string& extension,
                                                          foundation::KeyedUnarchiverDelegate* delegate,
                                                          Ref<Error>* outError) {
  // The extension is compared whole and without a dot: "QUORVANE" takes the keyed archive path,
  // while ".quorvane" is read as a document.
  if (strcasecmp(extension.c_str(), kLegacyDocumentExtension) == 0)
    return treeFromKeyedArchiveData(data, delegate, outError);
  return treeFromDotCascorXMLData(data, delegate, outError);
}

Ref<FluxelTree> FluxelDocument::finishReading(const Value& root, Ref<Error>* outError) {
  // Tested ahead of the cast so that an archive with no root and one with a root of another type
  // give different errors.
  if (root.isNull()) {
    foundation::setError(outError, documentError("the archive holds no effect"));
    return nullptr;
  }
  Ref<FluxelTree> tree(root.asObject<FluxelTree>());
  if (!tree) {
    foundation::setError(outError, documentError("the archive's root object is not an effect"));
    return nullptr;
  }
  // Checked before the passes below, so an oversized tree is refused before any reference nodes
  // are made for it.
  if (Ref<Error> tooLarge = sizeError(*tree)) {
    foundation::setError(outError, tooLarge);
    return nullptr;
  }
  // Renaming comes first and so sees the parameter counts as decoded. A node whose count differs
  // from its name list keeps its decoded names, even if the next step then pads it.
  renameParametersFromClassNames(*tree);
  if (!completeNodesFromTheirClasses(*tree, outError)) return nullptr;
  return tree;
}

// Counts nodes, not links, along the longest feeder path: if A feeds B and B feeds C, the lengths
// are 1, 2 and 3 and the answer is 3. An empty tree gives 0. The graph must have no cycles,
// because a node gets its length only after its feeders have theirs.
size_t FluxelDocument::longestChainLength(const FluxelTree& tree) {
  // Iterative depth-first walk: a node's length is fixed once its feeders' are.
  std::unordered_map<const FluxelNode*, size_t> length;
  size_t longest = 0;
  for (const auto& start : tree.allNodes()) {
    std::vector<std::pair<FluxelNode*, bool>> stack{{start.get(), false}};  // node, feeders pushed
    while (!stack.empty()) {
      // Copied out of the stack, since the pushes below may reallocate it and would invalidate a
      // reference.
      auto [node, expanded] = stack.back();
      // A node shared by several consumers can be on the stack more than once; the later entries
      // are dropped here once its length is known.
      if (length.count(node)) {
        stack.pop_back();
        continue;
      }
      const std::vector<FluxelNode*> feeders = FluxelGraphWalk::feeders(node);
      if (!expanded) {
        // Marked before the feeders go on top, so when this entry surfaces again their lengths are
        // known and its own can be computed.
        stack.back().second = true;
        for (FluxelNode* f : feeders)
          if (f && !length.count(f)) stack.emplace_back(f, false);
        continue;
      }
      size_t best = 0;
      for (FluxelNode* f : feeders)
        if (auto it = f ? length.find(f) : length.end(); it != length.end()) best = std::max(best, it->second);
      // A node without feeders has best at 0 and so gets length 1.
      length[node] = best + 1;
      longest = std::max(longest, best + 1);
      stack.pop_back();
    }
  }
  return longest;
}

void FluxelDocument::renameParametersFromClassNames(FluxelTree& tree) {
  for (const auto& node : tree.allNodes()) {
    std::optional<std::vector<std::string>> names = node->nodeClass().nodeParameterNames();
    if (!names) continue;
    const auto& params = node->parameters();
    // Names are matched by position alone, so with a differing count there is no telling which
    // name belongs to which parameter, and the node is left as it is.
    if (params.size() != names->size()) {
      foundation::logMessage(
          "Cascor unarchive: param count mismatch during rename on load ('%s', has %i params, names count %i)",
          node->name().c_str(), int(params.size()), int(names->size()));
      continue;
    }
    for (size_t i = 0; i < params.size(); ++i)
      if (params[i]->name() != (*names)[i]) params[i]->setName((*names)[i]);
  }
}

bool FluxelDocument::completeNodesFromTheirClasses(FluxelTree& tree, Ref<Error>* outError) {
  ReferenceNodes references;
  for (const auto& node : tree.allNodes()) {
    const FluxelNode* reference = references.forClass(node->nodeClass());
    if (!reference) continue;
    // Missing ports make the whole read fail, whereas missing parameters are filled in further
    // down. Ports beyond the class's count are accepted.
    if (node->inputs().size() < reference->inputs().size() || node->outputs().size() < reference->outputs().size()) {
      foundation::setError(outError, documentError(foundation::format(
                                         "node '%s' (%s) has %zu inputs and %zu outputs, its class makes %zu and %zu",
                                         node->name().c_str(), node->className().c_str(), node->inputs().size(),
                                         node->outputs().size(), reference->inputs().size(),
                                         reference->outputs().size())));
      return false;
    }
    const auto& params = node->parameters();
    const auto& defaults = reference->parameters();
    // Pairs parameters by index up to the shorter list; surplus decoded ones are left untouched.
    for (size_t i = 0; i < params.size() && i < defaults.size(); ++i) {
      // A default of another type would not fit the decoded parameter, so that one keeps what it
      // has.
      if (params[i]->paramType() != defaults[i]->paramType()) continue;
      params[i]->setDefaultValue(defaults[i]->defaultValue());
      params[i]->setDefaultText(defaults[i]->defaultText());
      params[i]->setAllowedHostValueTypeKeys(defaults[i]->allowedHostValueTypeKeys());
    }
    if (params.size() < defaults.size()) {
      foundation::logMessage("** Cascor unarchive: node '%s' has %zu params, its class makes %zu; the others take "
                             "their defaults",
                             node->name().c_str(), params.size(), defaults.size());
      // With 3 decoded and 5 made by the class, the parameters at index 3 and 4 are appended. Each
      // is a copy, because the reference node serves every node of its class in this pass and its
      // parameters must not be shared between them. The start index is read once, so a growing
      // list does not disturb the loop.
      for (size_t i = params.size(); i < defaults.size(); ++i) node->appendParameter(defaults[i]->copy());
    }
  }
  return true;
}
