#include "cascor/CascorCExtensions.h"

#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

namespace {

// The UTF-16 form of a UTF-8 path; none for a null, empty or malformed one.
std::optional<std::u16string> utf16Path(const char* path) {
  if (!path || !*path) return std::nullopt;
  return foundation::TextEncoding::utf16FromUTF8(path, nullptr);
}

KRUTF16String pathArgument(const std::u16string& units) {
  return KRUTF16String{units.size(), reinterpret_cast<const uint16_t*>(units.data())};
}

// Passes of the render plan, each pass tree counted once.
int64_t planPassCount(FluxelTree& tree) {
  if (!tree.needsBufferedRendering()) return 1;
  int32_t error = 0;
  auto plan = FluxelMultipassTree::multipassTreeFromTreeMaxFragProgInstructionsErrorPtr(&tree, 2000, &error);
  if (!plan) return -1;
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
  try {
    std::optional<std::u16string> units = utf16Path(path);
    if (!units || units->empty()) return nullptr;
    return CascorEffectCreateFromFileAtPath(pathArgument(*units), err);
  } catch (...) {
    return nullptr;
  }
}

KRSuccess CascorEffectWriteToFileAtUTF8Path(CascorEffectRef effect, const char* path, KRError* err) {
  try {
    std::optional<std::u16string> units = utf16Path(path);
    if (!units) return CascorEffectWriteToFileAtPath(effect, KRUTF16String{0, nullptr}, err);
    return CascorEffectWriteToFileAtPath(effect, pathArgument(*units), err);
  } catch (...) {
    return KRFalse;
  }
}

KRMapRef CascorMapCreateFromPropertyListData(const void* bytes, uint64_t length, KRError* err) {
  static const char* const kFunction = "CascorMapCreateFromPropertyListData";
  std::string message = "data is not a property-list dictionary";
  try {
    if (bytes && length > 0) {
      foundation::Ref<foundation::Error> error;
      std::optional<foundation::Value> value = foundation::PropertyList::valueFromData(
          std::string_view(static_cast<const char*>(bytes), size_t(length)), &error);
      if (value && value->isDictionary()) return KRMapCreateFromNSDictionary(value->dictionary());
      if (error) message += ": " + error->localizedDescription();
    } else {
      message = "data is empty";
    }
  } catch (const std::exception& e) {
    message += std::string(": ") + e.what();
  } catch (...) {
  }
  if (err) KRErrorSet(err, 52012, kFunction, message.c_str());
  return nullptr;
}

char* CascorEffectCopyProgramText(CascorEffectRef effect, KRError* err) {
  static const char* const kFunction = "CascorEffectCopyProgramText";
  if (!effect || !effect->tree) return nullptr;
  try {
    CascorRegisterNodeClasses();
    std::string text = effect->tree->arbFragProgRepresentation();
    if (!text.empty()) {
      char* copy = static_cast<char*>(kr_malloc(text.size() + 1));
      if (copy) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
      }
    }
  } catch (const std::exception& e) {
    foundation::logMessage("*** %s: %s", kFunction, e.what());
  } catch (...) {
  }
  if (err) KRErrorSet(err, 52202, kFunction, "Could not produce shader representation for Cascor effect");
  return nullptr;
}

int64_t CascorEffectGetNodeCount(CascorEffectRef effect) {
  if (!effect || !effect->tree) return -1;
  return int64_t(effect->tree->allNodes().size());
}

int64_t CascorEffectGetPassCount(CascorEffectRef effect) {
  if (!effect || !effect->tree) return -1;
  try {
    return planPassCount(*effect->tree);
  } catch (...) {
    return -1;
  }
}

KRSuccess CascorEffectLoadFileIntoNodeNamed(CascorEffectRef effect, const char* nodeName, const char* path,
                                            KRError* err) {
  static const char* const kFunction = "CascorEffectLoadFileIntoNodeNamed";
  if (!effect || !effect->tree || !nodeName || !path) return KRFalse;
  try {
    CascorRegisterNodeClasses();
    for (const auto& node : effect->tree->allNodes()) {
      if (node->name() != nodeName) continue;
      for (const auto& param : node->parameters()) {
        if (param->paramType() != kFluxelParameterType_FileSelector) continue;
        foundation::Ref<foundation::Error> error;
        if (!param->loadFileFromPath(path, &error)) {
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
  try {
    return CascorResources::folder().c_str();
  } catch (...) {
    return "";
  }
}

}  // extern "C"
