/*
 * Adapts simpler host arguments, UTF-8 paths and raw property-list bytes, to the handle-based C
 * calls, and reads or changes the engine tree behind an effect handle. The path variants convert
 * the text and pass it to the UTF-16 calls together with the caller's record, so failures there
 * are reported by the inner call. Most bodies run inside guarded, where failWith or an engine
 * exception turns into the failure value. Loading a file is the one operation here that alters a
 * tree, and it advances the tree's revision after success.
 */
#include "cascor/CascorCExtensions.h"

#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cascor/CascorCBoundary.h"
#include "cascor/CascorNodeClasses.h"
#include "cascor/CascorResources.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelParameter.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/kiron/KRMap.h"
#include "platform/orvkit/KRMapConversion.h"

using namespace cascorc;

namespace {

// Serves both the explicit failure and the exception policy of the program-text call. It has no
// "%s", so an exception's own text goes to the log but not into the record.
const char* const kNoProgramText = "Could not produce shader representation for Cascor effect";

// The UTF-16 form of a UTF-8 path; none for a null, empty or malformed one.
std::optional<std::u16string> utf16Path(const char* path) {
  if (!path || !*path) return std::nullopt;
  return foundation::TextEncoding::utf16FromUTF8(path, nullptr);
}

// Borrows the string's storage without copying, so `units` must outlive every use of the result.
// Callers therefore keep the converted path in a local across the call.
KRUTF16String pathArgument(const std::u16string& units) {
  return KRUTF16String{units.size(), reinterpret_cast<const uint16_t*>(units.data())};
}

// Passes of the render plan, each pass tree counted once.
int64_t planPassCount(FluxelTree& tree) {
  // A tree that needs no buffered rendering is one program, so no plan is built for it.
  if (!tree.needsBufferedRendering()) return 1;
  int32_t error = 0;
  auto plan = FluxelMultipassTree::multipassTreeFromTreeMaxFragProgInstructionsErrorPtr(&tree, 2000, &error);
  if (!plan) return -1;
  // Passes form a graph in which several can read the same source, so they are identified by
  // address. If A reads B and C, and both read D, then D is queued twice but inserted once, giving
  // 4. Skipping repeats also keeps the walk finite. The raw pointers are used while `plan` is
  // still held.
  std::set<const FluxelMultipassTree*> seen;
  std::vector<const FluxelMultipassTree*> pending{plan.get()};
  while (!pending.empty()) {
    const FluxelMultipassTree* pass = pending.back();
    pending.pop_back();
    if (!seen.insert(pass).second) continue;
    for (FluxelMultipassSourceNode* source : pass->multipassSourceNodes())
      if (source->representedTree()) pending.push_back(source->representedTree());
  }
  return int64_t(seen.size());
}

}  // namespace

extern "C" {

CascorEffectRef CascorEffectCreateFromFileAtUTF8Path(const char* path, KRError* err) {
  // The outer guard gets a null record because the inner call fills `err` itself; an exception
  // during conversion is logged and answered with null.
  return guarded(__func__, nullptr, CascorEffectRef(nullptr), kLogOnly, [&]() -> CascorEffectRef {
    std::optional<std::u16string> units = utf16Path(path);
    if (!units || units->empty()) return nullptr;
    return CascorEffectCreateFromFileAtPath(pathArgument(*units), err);
  });
}

KRSuccess CascorEffectWriteToFileAtUTF8Path(CascorEffectRef effect, const char* path, KRError* err) {
  return guarded(__func__, nullptr, KRFalse, kLogOnly, [&] {
    std::optional<std::u16string> units = utf16Path(path);
    // An unusable path goes on as zero-length instead of returning early, so the inner call still
    // checks its arguments and fills the record.
    if (!units) return CascorEffectWriteToFileAtPath(effect, KRUTF16String{0, nullptr}, err);
    return CascorEffectWriteToFileAtPath(effect, pathArgument(*units), err);
  });
}

KRMapRef CascorMapCreateFromPropertyListData(const void* bytes, uint64_t length, KRError* err) {
  static const char* const kFunction = "CascorMapCreateFromPropertyListData";
  static const OnException kOnException{52012, "data is not a property-list dictionary: %s"};
  return guarded(kFunction, err, KRMapRef(nullptr), kOnException, [&] {
    if (!bytes || length == 0) failWith(52012, "data is empty");
    foundation::Ref<foundation::Error> error;
    std::optional<foundation::Value> value = foundation::PropertyList::valueFromData(
        std::string_view(static_cast<const char*>(bytes), size_t(length)), &error);
    // Parsing can succeed with another top-level type, such as an array. That falls through to the
    // failure below, where the parser's description is appended only if an error was set.
    if (value && value->isDictionary()) return KRMapCreateFromNSDictionary(value->dictionary());
    std::string message = "data is not a property-list dictionary";
    if (error) message += ": " + error->localizedDescription();
    failWith(52012, message);
  });
}

char* CascorEffectCopyProgramText(CascorEffectRef effect, KRError* err) {
  static const char* const kFunction = "CascorEffectCopyProgramText";
  static const OnException kOnException{kCascorCError_NoShader, kNoProgramText};
  return guarded(kFunction, err, static_cast<char*>(nullptr), kOnException, [&] {
    FluxelTree* tree = treeOf(kFunction, effect);
    if (!tree) failWith(kCascorCError_NoShader, kNoEffectGiven);
    CascorRegisterNodeClasses();
    std::string text = tree->arbFragProgRepresentation();
    // Allocated with kr_malloc because the caller frees it with kr_free. The extra byte holds the
    // terminating NUL: 10 characters take 11 bytes. Empty text and a failed allocation both leave
    // `copy` null and share one failure.
    char* copy = text.empty() ? nullptr : static_cast<char*>(kr_malloc(text.size() + 1));
    if (!copy) failWith(kCascorCError_NoShader, kNoProgramText);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  });
}

int64_t CascorEffectGetNodeCount(CascorEffectRef effect) {
  FluxelTree* tree = treeOf(__func__, effect);
  // A missing tree gives -1, which stays distinct from a count of 0.
  return tree ? int64_t(tree->allNodes().size()) : -1;
}

int64_t CascorEffectGetPassCount(CascorEffectRef effect) {
  static const char* const kFunction = "CascorEffectGetPassCount";
  return guarded(kFunction, nullptr, int64_t(-1), kLogOnly, [&]() -> int64_t {
    FluxelTree* tree = treeOf(kFunction, effect);
    return tree ? planPassCount(*tree) : -1;
  });
}

KRSuccess CascorEffectLoadFileIntoNodeNamed(CascorEffectRef effect, const char* nodeName, const char* path,
                                            KRError* err) {
  static const char* const kFunction = "CascorEffectLoadFileIntoNodeNamed";
  if (!effect || !effect->tree || !nodeName || !path) return KRFalse;
  try {
    CascorRegisterNodeClasses();
    for (const auto& node : effect->tree->allNodes()) {
      // The first node with this name settles the call: if it has no file parameter, the search
      // ends with an error, even when a later node of the same name has one.
      if (node->name() != nodeName) continue;
      for (const auto& param : node->parameters()) {
        if (param->paramType() != kFluxelParameterType_FileSelector) continue;
        foundation::Ref<foundation::Error> error;
        if (!param->loadFileFromPath(path, &error)) {
          // The node's error supplies code and text when it is set; otherwise 52301 and a generic
          // message stand in.
          if (err)
            KRErrorSet(err, error ? int32_t(error->code()) : 52301, kFunction,
                       error ? error->localizedDescription().c_str() : "the node did not load the file");
          return KRFalse;
        }
        effect->tree->incrementRevisionID();
        return KRTrue;
      }
      if (err) KRErrorSet(err, 52301, kFunction, (std::string("node '") + nodeName + "' has no file parameter").c_str());
      return KRFalse;
    }
    if (err) KRErrorSet(err, 52301, kFunction, (std::string("no node named '") + nodeName + "'").c_str());
  } catch (const std::exception& e) {
    foundation::logMessage("*** %s: %s", kFunction, e.what());
    if (err) KRErrorSet(err, 52301, kFunction, e.what());
  } catch (...) {
  }
  return KRFalse;
}

const char* CascorResourceFolder(void) {
  // After an exception the answer is an empty string, not null.
  return guarded(__func__, nullptr, "", kLogOnly, [] { return CascorResources::folder().c_str(); });
}

}  // extern "C"
