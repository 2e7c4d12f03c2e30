#include "cascor/CascorC.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "cascor/CascorNodeClasses.h"
#include "cascor/CascorResources.h"
#include "engine/CascorVersion.h"
#include "engine/FluxelDocument.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "engine/FluxelTreeDescription.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/kiron/KRPool.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRSurfaceAccess.h"
#include "platform/orvkit/KRMapConversion.h"
#include "platform/orvkit/OVGLContext.h"
#include "platform/orvkit/OVImage.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvkit/OVXStandardParamName.h"
#include "platform/orvkit/Orvkit.h"

using foundation::Ref;

const char* const kCascorCPropertyKey_IsPixelIndependent = "isPixelIndependent";
const char* const kCascorCPropertyKey_CanBeRepresentedAsClosure = "canBeRepresentedAsClosure";

namespace {

const char* const kEffectTypeID = "CascorCEffect";
const char* const kRendererTypeID = "CascorCRenderer";

// Fills the caller's record, or prints "function: message" for the calls that
// print when no record is given.
void report(KRError* err, int32_t code, const char* function, const std::string& message, bool printWithoutRecord) {
  if (err) {
    KRErrorSet(err, code, function, message.c_str());
  } else if (printWithoutRecord) {
    std::printf("%s: %s\n", function, message.c_str());
    std::fflush(stdout);
  }
}

// Releases the temporary imaging objects of one call when it returns.
class CallScope {
 public:
  CallScope() : pool_(KRPoolCreateForThread()) {}
  ~CallScope() { KRPoolRelease(pool_); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  KRPoolRef pool_;
};

void* retainEffect(void* ref) { return CascorEffectRetain(static_cast<CascorEffectRef>(ref)); }
void releaseEffect(void* ref) { CascorEffectRelease(static_cast<CascorEffectRef>(ref)); }
void* copyEffect(void* ref) { return CascorEffectCopy(static_cast<CascorEffectRef>(ref)); }
void* retainRenderer(void* ref) { return CascorRendererRetain(static_cast<CascorRendererRef>(ref)); }
void releaseRenderer(void* ref) { CascorRendererRelease(static_cast<CascorRendererRef>(ref)); }

// A handle taking over the one reference of `tree`; null for no tree.
CascorEffectRef makeEffectHandle(Ref<FluxelTree> tree) {
  if (!tree) return nullptr;
  auto* handle = static_cast<CascorCEffect*>(kr_calloc(1, sizeof(CascorCEffect)));
  if (!handle) return nullptr;
  KRRefInitHead(&handle->head, kEffectTypeID, retainEffect, releaseEffect, copyEffect);
  handle->tree = tree.leak();
  return handle;
}

std::optional<std::string> pathFromUTF16(KRUTF16String path) {
  if (path.length == 0 || !path.chars) return std::nullopt;
  return foundation::TextEncoding::utf8FromUTF16(
      std::u16string_view(reinterpret_cast<const char16_t*>(path.chars), size_t(path.length)), nullptr);
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(dot + 1);
}

// A document reader that raises counts as one that gave no tree. `reason`
// gets the reader's reason when it gave none.
Ref<FluxelTree> readDocument(std::string_view bytes, const std::string& extension, std::string* reason) {
  try {
    CascorRegisterNodeClasses();
    Ref<foundation::Error> error;
    Ref<FluxelTree> tree = FluxelDocument::treeFromDataWithExtension(bytes, extension, nullptr, &error);
    if (!tree && error && reason) *reason = error->localizedDescription();
    return tree;
  } catch (const std::exception& e) {
    foundation::logMessage("*** reading an effect document raised: %s", e.what());
  } catch (...) {
    foundation::logMessage("*** reading an effect document raised");
  }
  return nullptr;
}

// A failure's message with the reader's or writer's reason behind it, when
// there is one (records carry it; the printed line keeps the plain message).
std::string withReason(std::string message, const std::string& reason) {
  if (!reason.empty()) message += ": " + reason;
  return message;
}

std::string noTreeMessage(const std::string& reason) {
  return withReason("unable to create Cascor tree from data", reason);
}

// The document bytes of a tree, or none (with the writer's reason, when it
// refused the tree, in `reason`).
std::optional<std::string> documentBytes(FluxelTree& tree, std::string* reason) {
  try {
    Ref<foundation::Error> error;
    std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree, &error);
    if (!bytes && error && reason) *reason = error->localizedDescription();
    return bytes;
  } catch (const std::exception& e) {
    foundation::logMessage("*** writing an effect document raised: %s", e.what());
  } catch (...) {
  }
  return std::nullopt;
}

// The library's own resources (node icons and other images found by name).
std::string resourceFolder() { return CascorResources::folder(); }

void fillRenderContext(orvkit::OVXRenderContext& context, const KRTextureRef* textures, int64_t textureCount,
                       const double* sliders, int64_t sliderCount, const KRRGBA* colors, int64_t colorCount) {
  // Arrays that are missing count as empty, whatever count comes with them.
  if (textures)
    for (int64_t i = 0; i < std::min<int64_t>(textureCount, 8); ++i) context.setKRTextureForIndex(textures[i], int(i));
  if (sliders)
    for (int64_t i = 1; i <= std::min<int64_t>(sliderCount, 8); ++i)
      context.setDoubleValueForParameterNamed(sliders[i - 1], foundation::format("Slider %i", int(i)));
  if (colors)
    for (int64_t i = 1; i <= std::min<int64_t>(colorCount, 4); ++i)
      context.setRGBAValueForParameterNamed(colors[i - 1], foundation::format("Color Picker %i", int(i)));
}

}  // namespace

extern "C" {

CascorVersion CascorLibraryVersion(void) { return CascorVersion{kCascorVersionMajor, kCascorVersionMinor}; }

void CascorInitializeCachedState(void) {
  // Shared state that first uses would otherwise build lazily: the node
  // registry. (The library has no noise node yet, so no noise buffers to wait for.)
  try {
    CascorRegisterNodeClasses();
  } catch (...) {
  }
}

void CascorSetupRenderEnvWithNativeObject(void* nativeContext) {
  static Ref<orvkit::OVGLContext>* hostContext = nullptr;
  try {
    OrvkitInitialize(nullptr, nullptr);
    orvkit::OVImage::addBundleForImageSearch(resourceFolder());
    if (!nativeContext) {
      // Asking for the shared context creates it.
      if (KRSurfaceBeginAccessOnThread(nullptr)) KRSurfaceEndAccessOnThread(nullptr);
      return;
    }
    if (hostContext) return;
    const auto* native = static_cast<const KRNativeGLContext*>(nativeContext);
    hostContext = new Ref<orvkit::OVGLContext>(
        foundation::make<orvkit::OVGLContext>(native->display, native->context, "CascorCAPI::hostSharedCGLCtx"));
    (*hostContext)->installAsSharedContext();
  } catch (const std::exception& e) {
    foundation::logMessage("*** %s: %s", __func__, e.what());
  } catch (...) {
  }
}

KRMapRef KRMapCreateFromJSON(const char* utf8JSON) {
  try {
    Ref<foundation::Error> error;
    std::optional<foundation::Value> value =
        foundation::JSONReader::parse(utf8JSON ? std::string_view(utf8JSON) : std::string_view(), &error);
    if (!value) {
      foundation::logMessage("** %s: could not parse: error %s", "KRMapCreateFromJSON",
                             foundation::describe(error.get()).c_str());
      return nullptr;
    }
    if (const foundation::Dictionary* dict = value->asDictionary()) return KRMapCreateFromNSDictionary(*dict);
    foundation::Dictionary wrapped;
    wrapped.set("0", std::move(*value));
    return KRMapCreateFromNSDictionary(wrapped);
  } catch (...) {
    return nullptr;
  }
}

// ----- effect handles

const char* CascorEffectTypeID(void) { return kEffectTypeID; }

CascorEffectRef CascorEffectCreateDefault(void) {
  try {
    CallScope scope;
    CascorRegisterNodeClasses();
    return makeEffectHandle(FluxelTree::create(true));
  } catch (...) {
    return nullptr;
  }
}

CascorEffectRef CascorEffectCreateWithRetainedTree_(FluxelTree* tree) {
  if (!tree) return nullptr;
  try {
    return makeEffectHandle(Ref<FluxelTree>::adopt(tree));
  } catch (...) {
    return nullptr;
  }
}

CascorEffectRef CascorEffectCreateWithFluxelTree(FluxelTree* tree) {
  if (!tree) return nullptr;
  try {
    return makeEffectHandle(Ref<FluxelTree>(tree));
  } catch (...) {
    return nullptr;
  }
}

CascorEffectRef CascorEffectCreateFromProperties(KRMapRef properties, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateFromProperties";
  try {
    CallScope scope;
    CascorRegisterNodeClasses();
    foundation::Dictionary dict = NSDictionaryFromKRMap(properties);
    Ref<foundation::Error> error;
    Ref<FluxelTree> tree = FluxelTreeDescription::treeFromPlist(foundation::Value(std::move(dict)), &error);
    if (error)
      report(err, 52011, kFunction,
             foundation::format("Error creating effect from properties: %s", error->description().c_str()), true);
    return makeEffectHandle(std::move(tree));
  } catch (const std::exception& e) {
    report(err, 52011, kFunction, foundation::format("Error creating effect from properties: %s", e.what()), true);
  } catch (...) {
  }
  return nullptr;
}

CascorEffectRef CascorEffectCreateFromFileAtPath(KRUTF16String path, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateFromFileAtPath";
  if (path.length == 0 || !path.chars) return nullptr;
  try {
    CallScope scope;
    std::optional<std::string> utf8 = pathFromUTF16(path);
    std::optional<std::string> bytes = utf8 ? foundation::FileIO::readFile(*utf8, nullptr) : std::nullopt;
    Ref<FluxelTree> tree;
    std::string reason;
    if (!bytes) {
      // The 52002 report follows at once; a record holds only that one, and
      // never the texts of the first (they would be lost, not freed).
      report(nullptr, 52001, kFunction, "unable to load data from path", !err);
    } else {
      tree = readDocument(*bytes, extensionOf(*utf8), &reason);
    }
    if (!tree) {
      report(err, 52002, kFunction, noTreeMessage(err ? reason : std::string()), true);
      return nullptr;
    }
    return makeEffectHandle(std::move(tree));
  } catch (...) {
    report(err, 52002, kFunction, "unable to create Cascor tree from data", true);
    return nullptr;
  }
}

CascorEffectRef CascorEffectCreateFromSerializedData(const void* bytes, uint64_t length, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateFromSerializedData";
  if (!bytes || length == 0) {
    report(err, 52101, kFunction, "data is empty", false);
    return nullptr;
  }
  try {
    CallScope scope;
    std::string reason;
    Ref<FluxelTree> tree =
        readDocument(std::string_view(static_cast<const char*>(bytes), size_t(length)), "cascor", &reason);
    if (!tree) {
      report(err, 52002, kFunction, noTreeMessage(reason), false);
      return nullptr;
    }
    return makeEffectHandle(std::move(tree));
  } catch (...) {
    report(err, 52002, kFunction, "unable to create Cascor tree from data", false);
    return nullptr;
  }
}

CascorEffectRef CascorEffectCopy(CascorEffectRef effect) {
  if (!effect || !effect->tree) return nullptr;
  try {
    CallScope scope;
    return makeEffectHandle(effect->tree->copy());
  } catch (const std::exception& e) {
    foundation::logMessage("*** %s: copy failed: %s", __func__, e.what());
  } catch (...) {
  }
  return nullptr;
}

CascorEffectRef CascorEffectRetain(CascorEffectRef effect) {
  if (!effect) return nullptr;
  KRAtomicInc_int32(&effect->head.refCount);
  return effect;
}

void CascorEffectRelease(CascorEffectRef effect) {
  if (!effect) return;
  if (KRAtomicDec_int32(&effect->head.refCount) != 0) return;
  try {
    CallScope scope;
    KRRefWillDestroyItself(effect);
    if (effect->tree) Ref<FluxelTree>::adopt(effect->tree);  // drops the handle's reference
    effect->tree = nullptr;
  } catch (...) {
  }
  kr_free(effect);
}

FluxelTree* CascorEffectGetNativeObj(CascorEffectRef effect) { return effect ? effect->tree : nullptr; }

KRSuccess CascorEffectWriteToFileAtPath(CascorEffectRef effect, KRUTF16String path, KRError* err) {
  static const char* const kFunction = "CascorEffectWriteToFileAtPath";
  if (!effect || !effect->tree) return KRFalse;
  if (path.length == 0 || !path.chars) {
    report(err, 53001, kFunction, "path is empty", false);
    return KRFalse;
  }
  foundation::Ref<foundation::Error> writeError;
  std::string reason;
  try {
    CallScope scope;
    std::optional<std::string> utf8 = pathFromUTF16(path);
    std::optional<std::string> bytes = utf8 ? documentBytes(*effect->tree, &reason) : std::nullopt;
    // Written to a temporary file and renamed, so a failed write leaves the
    // old document; devices, FIFOs, sockets and folders are refused.
    if (bytes && foundation::FileIO::writeFile(*utf8, *bytes, foundation::FileIO::WriteMode::Atomic, &writeError))
      return KRTrue;
  } catch (...) {
  }
  // The writer's or the system's reason follows the fixed text.
  if (writeError) reason = writeError->localizedDescription();
  report(err, 53020, kFunction, withReason("couldn't write to file (operating system write failed)", reason), false);
  return KRFalse;
}

KRSuccess CascorEffectSerialize(CascorEffectRef effect, void** outBytes, uint64_t* outLength, KRError* err) {
  static const char* const kFunction = "CascorEffectSerialize";
  if (!effect || !effect->tree) return KRFalse;
  if (!outBytes || !outLength) {
    report(err, 52109, kFunction, "output pointers are null", false);
    return KRFalse;
  }
  std::string reason;
  try {
    CallScope scope;
    std::optional<std::string> bytes = documentBytes(*effect->tree, &reason);
    if (bytes && !bytes->empty()) {
      void* buffer = kr_malloc(bytes->size());
      if (buffer) {
        std::memcpy(buffer, bytes->data(), bytes->size());
        *outLength = bytes->size();
        *outBytes = buffer;
        return KRTrue;
      }
    }
  } catch (...) {
  }
  report(err, 52108, kFunction, withReason("no serialized data created", reason), false);
  return KRFalse;
}

KRSuccess CascorEffectGetBoolProperty(CascorEffectRef effect, const char* key, KRBool* outValue) {
  if (!effect || !effect->tree || !key || !outValue) return KRFalse;
  try {
    // A key that begins with a known name counts as that name.
    if (std::strncmp(key, kCascorCPropertyKey_IsPixelIndependent, 18) == 0) {
      *outValue = effect->tree->needsBufferedRendering() ? KRFalse : KRTrue;
      return KRTrue;
    }
    if (std::strncmp(key, kCascorCPropertyKey_CanBeRepresentedAsClosure, 25) == 0) {
      *outValue = effect->tree->canBeRepresentedAsClosure() ? KRTrue : KRFalse;
      return KRTrue;
    }
  } catch (...) {
  }
  return KRFalse;
}

KRShaderRef CascorEffectCreateShader(CascorEffectRef effect, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateShader";
  if (!effect || !effect->tree) return nullptr;
  try {
    CallScope scope;
    if (effect->tree->needsBufferedRendering()) {
      report(err, 52201, kFunction, "Cascor effect is multipass and can't be represented as a shader", true);
      return nullptr;
    }
    std::string text = effect->tree->arbFragProgRepresentation();
    if (text.empty()) {
      report(err, 52202, kFunction, "Could not produce shader representation for Cascor effect", true);
      return nullptr;
    }
    return KRShaderCreateWithString(text.c_str(), text.size(), 1, 0, err);
  } catch (...) {
    report(err, 52202, kFunction, "Could not produce shader representation for Cascor effect", true);
    return nullptr;
  }
}

// ----- renderer handles

const char* CascorRendererTypeID(void) { return kRendererTypeID; }

CascorRendererRef CascorRendererCreate(void) {
  auto* handle = static_cast<CascorCRenderer*>(kr_calloc(1, sizeof(CascorCRenderer)));
  if (!handle) return nullptr;
  KRRefInitHead(&handle->head, kRendererTypeID, retainRenderer, releaseRenderer, nullptr);
  try {
    CallScope scope;
    handle->renderer = FluxelKRMultipassRender::createWithSurfacePool(nullptr).leak();
  } catch (...) {
  }
  if (!handle->renderer) {
    kr_free(handle);
    return nullptr;
  }
  return handle;
}

CascorRendererRef CascorRendererRetain(CascorRendererRef renderer) {
  if (!renderer) return nullptr;
  KRAtomicInc_int32(&renderer->head.refCount);
  return renderer;
}

void CascorRendererRelease(CascorRendererRef renderer) {
  if (!renderer) return;
  if (KRAtomicDec_int32(&renderer->head.refCount) != 0) return;
  try {
    CallScope scope;
    KRRefWillDestroyItself(renderer);
    if (renderer->renderer) Ref<FluxelKRMultipassRender>::adopt(renderer->renderer);
    renderer->renderer = nullptr;
  } catch (...) {
  }
  kr_free(renderer);
}

KRSuccess CascorRendererRenderEffectWithInputArrays(CascorRendererRef renderer, CascorEffectRef effect,
                                                    KRSurfaceRef destination, const KRTextureRef* textures,
                                                    int64_t textureCount, const double* sliders, int64_t sliderCount,
                                                    const KRRGBA* colors, int64_t colorCount, KRError* err) {
  static const char* const kFunction = "CascorRendererRenderEffectWithInputArrays";
  if (!renderer || !renderer->renderer) return KRFalse;
  if (!effect || !effect->tree) {
    report(err, 53001, kFunction, "no effect given", false);
    return KRFalse;
  }
  if (!destination) {
    report(err, 53002, kFunction, "no dst surface given", false);
    return KRFalse;
  }
  if (!KRSurfaceBeginAccessOnThread(nullptr)) {
    report(err, 53005, kFunction, "could not lock graphics state", false);
    return KRFalse;
  }
  KRSuccess result = KRFalse;
  {
    CallScope scope;
    try {
      FluxelKRMultipassRender& engine = *renderer->renderer;
      FluxelTree& tree = *effect->tree;
      // Another tree than last time: plan anew. Trees are told apart by serial
      // number, which a new tree at a reused address does not share.
      if (renderer->lastTreeSerial != 0 && renderer->lastTreeSerial != tree.serialNumber()) engine.forceRenderOnNext();
      renderer->lastTreeSerial = tree.serialNumber();

      auto context = foundation::make<orvkit::OVXRenderContext>();
      fillRenderContext(*context, textures, textureCount, sliders, sliderCount, colors, colorCount);
      KRSize size = KRSurfaceGetSize(destination);
      KRRect outputRect{{0, 0}, size};
      engine.krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(&tree, destination, outputRect, context.get(),
                                                                         nullptr);
      int32_t code = engine.lastRenderingError();
      if (code == 0) {
        result = KRTrue;
      } else {
        char message[512];
        std::snprintf(message, sizeof message, "rendering error (%lu)", static_cast<unsigned long>(uint32_t(code)));
        report(err, 53100, kFunction, message, false);
      }
    } catch (const std::exception& e) {
      foundation::logMessage("*** %s: exception during render: %s", kFunction, e.what());
      char message[1024];
      std::snprintf(message, sizeof message, "exception within Cascor render: %s", e.what());
      report(err, 53105, kFunction, message, false);
    } catch (...) {
      foundation::logMessage("*** %s: exception during render: (unknown)", kFunction);
      report(err, 53105, kFunction, "exception within Cascor render: (unknown)", false);
    }
  }
  KRSurfaceEndAccessOnThread(nullptr);
  return result;
}

}  // extern "C"
