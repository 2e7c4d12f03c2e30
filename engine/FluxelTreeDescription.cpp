/*
 * Builds an effect tree from a nested dictionary, or from JSON text parsed into one. The root node
 * is made first and wired to the tree's root input; each "upstreamNode" entry then feeds the first
 * input of the node below it, and the output that fed the root input before goes to the open end
 * of the chain. Each entry passes through the same steps: class text to node, node into the tree,
 * parameter values, position, choice of output. A root that is missing or cannot be made ends the
 * build with an error, while unusable entries further up and bad parameter values are logged and
 * left out.
 */
#include "engine/FluxelTreeDescription.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelInput.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelNodeClass.h"
#include "engine/FluxelNodeRegistry.h"
#include "engine/FluxelOutput.h"
#include "engine/FluxelParameter.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/orvkit/KRRGBAFromNSString.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Error;
using foundation::Ref;
using foundation::Value;

namespace {

// The chain grows along y from the root. With two upstream nodes the root is at 80, the nodes at
// 170 and 260, and the source at 360; with none the source is at 180.
constexpr double kRootX = 200;
constexpr double kRootY = 80;
constexpr double kNodeSpacingY = 90;
constexpr double kSourceSpacingY = 100;

// The maker is read and replaced only with the mutex held.
struct MakerSlot {
  std::mutex mutex;
  FluxelTreeDescription::NodeMaker maker;
};

MakerSlot& makerSlot() {
  // Created on first use and never deleted, so it stays valid for callers that run while static
  // objects are being destroyed.
  static MakerSlot* slot = new MakerSlot();
  return *slot;
}

Ref<FluxelNode> makeNodeFromRegistry(const std::string& classText, const std::optional<std::string>& name,
                                     FluxelTree* tree) {
  // The lookups run from the registry's node name, to its class name, to the hidden classes, and
  // the first match wins. Text that matches none of them gives null, which callers treat as a node
  // that cannot be made.
  const FluxelNodeClass* k = FluxelNodeRegistry::nodeClassNamed(classText);
  if (!k) k = FluxelNodeRegistry::nodeClassWithClassName(classText);
  if (!k) k = FluxelArchiveClasses::hiddenNodeClassWithClassName(classText);
  if (!k) return nullptr;
  return k->makeNode(name ? *name : k->proposedDefaultName(), tree);
}

// A missing key and a value of another type both give null, so callers handle the two cases as
// one.
const Dictionary* dictionaryAt(const Dictionary& d, const char* key) {
  const Value* v = d.find(key);
  return v ? v->asDictionary() : nullptr;
}

const std::string* textAt(const Dictionary& d, const char* key) {
  const Value* v = d.find(key);
  return v ? v->asString() : nullptr;
}

// "nodeClassName", else "nodeClass"; none when neither is non-empty text.
std::optional<std::string> classTextOf(const Dictionary& node) {
  const std::string* text = textAt(node, "nodeClassName");
  if (!text) text = textAt(node, "nodeClass");
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// Logs each entry of a chain that the tree leaves out: `first` for `reason`,
// then every entry further up, which hangs from it.
void logSkippedEntries(const Dictionary* first, const char* reason) {
  // A null first entry logs nothing, so the caller can pass its result without a check.
  for (const Dictionary* entry = first; entry; entry = dictionaryAt(*entry, "upstreamNode")) {
    std::optional<std::string> classText = classTextOf(*entry);
    foundation::logMessage("** effect description: skipped the node of class '%s' up the chain: %s",
                           classText ? classText->c_str() : "(none)", reason);
    // The given reason fits only the first entry; those above it are lost because of their
    // position, whatever their class.
    reason = "it is above a skipped node";
  }
}

// A number, or text that is a number in the C locale; none otherwise.
std::optional<double> numberFrom(const Value& v) {
  if (v.isNumber()) return v.doubleValue();
  const std::string* s = v.asString();
  if (!s) return std::nullopt;
  const char* begin = s->data();
  const char* end = begin + s->size();
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  // std::from_chars does not accept a leading plus sign, so it is stepped over: " +2.5 " reads as
  // 2.5.
  if (begin < end && *begin == '+') ++begin;
  double d = 0;
  auto r = std::from_chars(begin, end, d);
  // The whole text must be used up, so "12px" gives none instead of 12. The finite check turns
  // away "inf" and "nan", which from_chars accepts.
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return std::nullopt;
  return d;
}

const Value* firstPresent(const Dictionary& d, const char* key, const char* fallback) {
  const Value* v = d.find(key);
  // Presence decides, not usability: when the first key holds a bad value, the fallback key is not
  // tried.
  return v ? v : d.find(fallback);
}

// The text form of a colour value: text as it is, numbers joined by blanks.
std::string colorText(const Value& v) {
  if (const std::string* s = v.asString()) return *s;
  // Seventeen significant digits are enough for a double to survive the trip through text
  // unchanged.
  if (v.isNumber()) return foundation::format("%.17g", v.doubleValue());
  if (const Array* a = v.asArray()) {
    // The array [1, 0.5, 0, 1] becomes "1 0.5 0 1". One item that is not a number makes the whole
    // array fall back to its description.
    std::string out;
    for (const Value& item : *a) {
      if (!item.isNumber()) return v.description();
      if (!out.empty()) out += ' ';
      out += foundation::format("%.17g", item.doubleValue());
    }
    return out;
  }
  return v.description();
}

bool applySelectedItem(FluxelParameter& p, const Value& v) {
  std::optional<double> n = numberFrom(v);
  // The bounds keep the conversion to int64_t below within range. A fraction is cut off there, so
  // 2.9 selects item 2.
  if (!n || *n < -1e15 || *n > 1e15) {
    foundation::logMessage("** bad selectedItem %s for param named '%s' in node creation plist",
                           v.description().c_str(), p.name().c_str());
    return false;
  }
  // The parameter may reject an index by assertion. Catching it here costs the description this
  // one value instead of the whole tree.
  try {
    p.setIndexOfSelectedItem(int64_t(*n));
  } catch (const foundation::AssertionFailure& e) {
    foundation::logMessage("** param named '%s' in node creation plist: %s", p.name().c_str(), e.what());
    return false;
  }
  return true;
}

bool applyColor(FluxelParameter& p, const Value& v) {
  std::optional<KRRGBA> c = KRRGBAParseString(colorText(v));
  if (!c) {
    foundation::logMessage("** bad colour %s for param named '%s' in node creation plist", v.description().c_str(),
                           p.name().c_str());
    return false;
  }
  p.setRGBAValue({c->r, c->g, c->b, c->a});
  return true;
}

bool applyFloat(FluxelParameter& p, const Value& v) {
  std::optional<double> n = numberFrom(v);
  if (!n) {
    foundation::logMessage("** bad value %s for param named '%s' in node creation plist", v.description().c_str(),
                           p.name().c_str());
    return false;
  }
  p.setFloatValue(float(*n));
  return true;
}

// The node dictionary's "paramValues" applied to its node. A name that the
// description gave and the node took stays, although value changes rename
// some nodes (Color, Number) after their values.
void applyParamValues(FluxelNode& node, const Dictionary& description) {
  const std::string* given = textAt(description, "name");
  // Compared before the values are applied: if the node did not take the given name as it was,
  // there is nothing to protect and later renames are left alone.
  const bool keepName = given && !given->empty() && node.name() == *given;
  FluxelTreeDescription::takeParamValuesFromPlist(node, description["paramValues"]);
  if (keepName && node.name() != *given) node.setName(*given);
}

}  // namespace

// Replaces the maker for the whole process. An empty maker brings back creation through the
// registry.
void FluxelTreeDescription::setNodeMaker(NodeMaker maker) {
  MakerSlot& slot = makerSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.maker = std::move(maker);
}

Ref<FluxelNode> FluxelTreeDescription::createNodeForClassNamed(const std::string& classText,
                                                               const std::optional<std::string>& name,
                                                               FluxelTree* tree) {
  // The maker is copied out and called after the lock is released. The mutex is not recursive, so
  // a maker that itself creates a node or sets a maker would otherwise block on it.
  NodeMaker maker;
  {
    MakerSlot& slot = makerSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    maker = slot.maker;
  }
  return maker ? maker(classText, name, tree) : makeNodeFromRegistry(classText, name, tree);
}

// Null means either that the entry names no class or that no node could be made for it; the chain
// builder calls classTextOf again to tell the two apart. An empty name counts as none, so the
// maker can choose a default.
Ref<FluxelNode> FluxelTreeDescription::createNodeFromPlist(const Dictionary& node, FluxelTree* tree) {
  std::optional<std::string> classText = classTextOf(node);
  if (!classText) return nullptr;
  const std::string* name = textAt(node, "name");
  return createNodeForClassNamed(*classText, name && !name->empty() ? std::optional<std::string>(*name) : std::nullopt,
                                 tree);
}

FluxelOutput* FluxelTreeDescription::outputChosenByPlist(const Dictionary& description, FluxelNode& node) {
  if (node.outputs().empty()) return nullptr;
  // An index that is absent, not a number or out of range leaves the first output chosen. With two
  // outputs, 1 picks the second and 2 falls back to the first.
  int64_t index = 0;
  if (const Value* v = description.find("outputIndex")) {
    std::optional<double> n = numberFrom(*v);
    if (n && *n >= 0 && *n < double(node.outputs().size())) index = int64_t(*n);
  }
  return node.outputs()[size_t(index)].get();
}

Ref<FluxelTree> FluxelTreeDescription::treeFromPlist(const Value& plist, Ref<Error>* outError) {
  const Dictionary* top = plist.asDictionary();
  const Dictionary* rootDescription = top ? dictionaryAt(*top, "rootNode") : nullptr;
  std::optional<std::string> classText = rootDescription ? classTextOf(*rootDescription) : std::nullopt;
  if (!classText) {
    foundation::setError(outError, Error::cascor(kErrorNoRootNode, "Plist does not specify a root node or its class"));
    return nullptr;
  }
  Ref<FluxelTree> tree = FluxelTree::create(true);
  // The tree takes its name from the root entry, which also names the root node.
  if (const std::string* name = textAt(*rootDescription, "name"); name && !name->empty()) tree->setName(*name);
  Ref<FluxelNode> root = createNodeFromPlist(*rootDescription, tree.get());
  if (!root) {
    foundation::setError(outError, Error::cascor(kErrorCannotCreateRootNode,
                                                 foundation::format("unable to create root node for class name '%s'",
                                                                    classText->c_str())));
    return nullptr;
  }
  tree->addNode(root.get());
  applyParamValues(*root, *rootDescription);
  root->setCenterPoint({kRootX, kRootY});
  // Must be read before the root is connected below, since that connection replaces this one. The
  // reference keeps the output alive until it is attached to the end of the chain.
  Ref<FluxelOutput> source(tree->rootInput()->connectedOutput());
  if (FluxelOutput* out = outputChosenByPlist(*rootDescription, *root)) tree->rootInput()->connectToOutput(out);
  if (!root->inputs().empty() && source)
    createUpstreamNodesFromPlistAndConnectBetween(*rootDescription, root->inputs()[0].get(), source.get(), tree.get(),
                                                  kRootX, kRootY);
  // Comes after the chain is built, so the root is told of its connections last, continuing the
  // deepest-first order used for the nodes above it.
  root->nodeConnectionsWereModified();
  return tree;
}

Ref<FluxelTree> FluxelTreeDescription::treeFromJSON(std::string_view json, Ref<Error>* outError) {
  std::optional<Value> plist = foundation::JSONReader::parse(json, outError);
  if (!plist) return nullptr;
  return treeFromPlist(*plist, outError);
}

void FluxelTreeDescription::createUpstreamNodesFromPlistAndConnectBetween(const Dictionary& node, FluxelInput* input,
                                                                          FluxelOutput* source, FluxelTree* tree,
                                                                          double x, double y) {
  // One level per node of the chain, walked down iteratively; the steps that
  // follow a level's upstream part run afterwards, deepest level first.
  struct Level {
    // Null in the level that ends the chain, where no node was made and the source takes the input
    // instead.
    Ref<FluxelNode> node;
    FluxelInput* input;
    bool connected = false;
    double y;
  };
  std::vector<Level> levels;
  const Dictionary* consumer = &node;
  const Dictionary* skipped = nullptr;  // the first entry left out, if any
  const char* skipReason = "";
  while (input) {
    // Starts with the y of the node below, so that if no node is made here, the source is placed
    // relative to that node.
    Level level{nullptr, input, false, y};
    FluxelInput* next = nullptr;
    const Dictionary* upstream = dictionaryAt(*consumer, "upstreamNode");
    Ref<FluxelNode> made = upstream ? createNodeFromPlist(*upstream, tree) : nullptr;
    if (upstream && !made) {
      skipped = upstream;
      skipReason = classTextOf(*upstream) ? "no node class of that name" : "it names no node class";
    }
    if (Ref<FluxelNode> n = std::move(made)) {
      tree->addNode(n.get());
      applyParamValues(*n, *upstream);
      level.y = y + kNodeSpacingY;
      n->setCenterPoint({x, level.y});
      if (FluxelOutput* out = outputChosenByPlist(*upstream, *n)) {
        input->connectToOutput(out);
        level.connected = true;
      }
      // Only the first input continues the chain. Leaving next null ends the walk, and if the
      // entry still has something upstream, that part is reported as skipped.
      if (!n->inputs().empty() && source) next = n->inputs()[0].get();
      if (!next && dictionaryAt(*upstream, "upstreamNode")) {
        skipped = dictionaryAt(*upstream, "upstreamNode");
        skipReason = "the node below it has no input to feed";
      }
      level.node = std::move(n);
    }
    levels.push_back(std::move(level));
    // This can be null only when no node was made; next is then null too and the loop ends before
    // consumer is used again.
    consumer = upstream;
    input = next;
    // Read back from the vector because level has been moved into it.
    y = levels.back().y;
  }
  logSkippedEntries(skipped, skipReason);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    if (it->node) it->node->nodeConnectionsWereModified();
    // An input is still open when no node was made for it or the node has no output to offer. The
    // source then feeds it directly, which keeps the signal path whole despite the skipped entry.
    if (!it->connected && source) {
      if (FluxelNode* owner = source->ownerNode()) owner->setCenterPoint({x, it->y + kSourceSpacingY});
      it->input->connectToOutput(source);
    }
  }
}

// Each entry pairs a parameter "name" with a value under a key that depends on the parameter's
// type. An entry that cannot be used is logged or passed over, and the following ones still apply.
void FluxelTreeDescription::takeParamValuesFromPlist(FluxelNode& node, const Value& paramValues) {
  const Array* entries = paramValues.asArray();
  if (!entries) return;
  for (const Value& entry : *entries) {
    const Dictionary* d = entry.asDictionary();
    const Value* nameValue = d ? d->find("name") : nullptr;
    const std::string* name = nameValue ? nameValue->asString() : nullptr;
    FluxelParameter* p = name ? node.parameterNamed(*name) : nullptr;
    if (!p) {
      foundation::logMessage("could not find param named '%s' specified in node creation plist",
                             name ? name->c_str() : (nameValue ? nameValue->description().c_str() : "(null)"));
      continue;
    }
    // Stays false when the value key is absent or the value is refused, so the node hears only of
    // changes that took place.
    bool applied = false;
    switch (p->paramType()) {
      case kFluxelParameterType_Enum:
        if (const Value* v = d->find("selectedItem")) applied = applySelectedItem(*p, *v);
        break;
      case kFluxelParameterType_RGBA:
        if (const Value* v = firstPresent(*d, "rgbaString", "rgbaValue")) applied = applyColor(*p, *v);
        break;
      default:
        if (const Value* v = firstPresent(*d, "floatValue", "value")) applied = applyFloat(*p, *v);
        break;
    }
    // As after an edit in the inspector: the node rebinds host-value slots,
    // renames itself and updates its flags; the tree's revision moves.
    if (applied) node.valueChangedForParameter(p);
  }
}
