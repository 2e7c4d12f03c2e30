#include "cascor/CascorC.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cascor/CascorCBoundary.h"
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
using namespace cascorc;

const char* const kCascorCPropertyKey_IsPixelIndependent = "isPixelIndependent";
const char* const kCascorCPropertyKey_CanBeRepresentedAsClosure = "canBeRepresentedAsClosure";

namespace {

const char* const kEffectTypeID = "CascorCEffect";
const char* const kRendererTypeID = "CascorCRenderer";

const char* const kNoTree = "unable to create Cascor tree from data";
const char* const kWriteFailed = "couldn't write to file (operating system write failed)";
const char* const kNoShader = "Could not produce shader representation for Cascor effect";
const char* const kNoSerializedData = "no serialized data created";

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

// Holds the calling thread's GPU access from a successful begin to the end of the scope.
class ThreadGPUAccess {
 public:
  ThreadGPUAccess() = default;
  ~ThreadGPUAccess() { KRSurfaceEndAccessOnThread(nullptr); }
  ThreadGPUAccess(const ThreadGPUAccess&) = delete;
  ThreadGPUAccess& operator=(const ThreadGPUAccess&) = delete;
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

// The tree read from document bytes, or none; `reason` gets the reader's
// reason when it gave none. A reader that raises is caught by the calling
// function's guard and counts as one that gave no tree.
Ref<FluxelTree> readDocument(std::string_view bytes, const std::string& extension, std::string* reason) {
  CascorRegisterNodeClasses();
  Ref<foundation::Error> error;
  Ref<FluxelTree> tree = FluxelDocument::treeFromDataWithExtension(bytes, extension, nullptr, &error);
  if (!tree && error && reason) *reason = error->localizedDescription();
  return tree;
}

// A failure's message with the reader's or writer's reason behind it, when
// there is one (records carry it; the printed line keeps the plain message).
std::string withReason(std::string message, const std::string& reason) {
  if (!reason.empty()) message += ": " + reason;
  return message;
}

std::string noTreeMessage(const std::string& reason) { return withReason(kNoTree, reason); }

// The document bytes of a tree, or none (with the writer's reason, when it
// refused the tree, in `reason`).
std::optional<std::string> documentBytes(FluxelTree& tree, std::string* reason) {
  Ref<foundation::Error> error;
  std::optional<std::string> bytes = FluxelDocument::dotCascorXMLDataRepresentation(tree, &error);
  if (!bytes && error && reason) *reason = error->localizedDescription();
  return bytes;
}

// The library's own resources (node icons and other images found by name).
std::string resourceFolder() { return CascorResources::folder(); }

void fillRenderContext(orvkit::OVXRenderContext& context, const KRTextureRef* textures, int64_t textureCount,
                       const double* sliders, int64_t sliderCount, const KRRGBA* colors, int64_t colorCount) {
  static const char* const kFunction = "CascorRendererRenderEffectWithInputArrays";
  // Arrays that are missing count as empty, whatever count comes with them;
  // an entry that is no texture counts as a missing input.
  if (textures)
    for (int64_t i = 0; i < std::min<int64_t>(textureCount, 8); ++i)
      if (_KRTexture* texture = checked(kFunction, foundation::format("textures[%i]", int(i)), textures[i]))
        context.setKRTextureForIndex(texture, int(i));
  if (sliders)
    for (int64_t i = 1; i <= std::min<int64_t>(sliderCount, 8); ++i)
      context.setDoubleValueForParameterNamed(sliders[i - 1], foundation::format("Slider %i", int(i)));
  if (colors)
    for (int64_t i = 1; i <= std::min<int64_t>(colorCount, 4); ++i)
      context.setRGBAValueForParameterNamed(colors[i - 1], foundation::format("Color Picker %i", int(i)));
}

// Renders `tree` into `destination` with the renderer's engine; the caller
// holds the GPU access and the call scope.
KRSuccess renderTree(CascorCRenderer& renderer, FluxelTree& tree, KRSurfaceRef destination, const KRTextureRef* textures,
                     int64_t textureCount, const double* sliders, int64_t sliderCount, const KRRGBA* colors,
                     int64_t colorCount) {
  FluxelKRMultipassRender& engine = *renderer.renderer;
  // Another tree than last time: plan anew. Trees are told apart by serial
  // number, which a new tree at a reused address does not share.
  if (renderer.lastTreeSerial != 0 && renderer.lastTreeSerial != tree.serialNumber()) engine.forceRenderOnNext();
  renderer.lastTreeSerial = tree.serialNumber();

  auto context = foundation::make<orvkit::OVXRenderContext>();
  fillRenderContext(*context, textures, textureCount, sliders, sliderCount, colors, colorCount);
  KRSize size = KRSurfaceGetSize(destination);
  KRRect outputRect{{0, 0}, size};
  engine.krRenderTreeInSurfaceOutputRectRenderContextSideBusDelegate(&tree, destination, outputRect, context.get(),
                                                                     nullptr);
  if (int32_t code = engine.lastRenderingError(); code != 0)
    failWith(kCascorCError_RenderingError,
             foundation::format("rendering error (%lu)", static_cast<unsigned long>(uint32_t(code))));
  return KRTrue;
}

}  // namespace

extern "C" {

CascorVersion CascorLibraryVersion(void) { return CascorVersion{kCascorVersionMajor, kCascorVersionMinor}; }

void CascorInitializeCachedState(void) {
  // Shared state that first uses would otherwise build lazily: the node
  // registry. (The library has no noise node yet, so no noise buffers to wait for.)
  guardedVoid(__func__, [] { CascorRegisterNodeClasses(); });
}

void CascorSetupRenderEnvWithNativeObject(void* nativeContext) {
  // The host's context is wrapped once for the process, even when two host
  // threads set up at the same time; a wrap that raised is tried again.
  static std::once_flag wrapOnce;
  guardedVoid(__func__, [&] {
    OrvkitInitialize(nullptr, nullptr);
    orvkit::OVImage::addBundleForImageSearch(resourceFolder());
    if (!nativeContext) {
      // Asking for the shared context creates it.
      if (KRSurfaceBeginAccessOnThread(nullptr)) KRSurfaceEndAccessOnThread(nullptr);
      return;
    }
    std::call_once(wrapOnce, [&] {
      const auto* native = static_cast<const KRNativeGLContext*>(nativeContext);
      // Lives until the process ends.
      auto* wrapper = new Ref<orvkit::OVGLContext>(
          foundation::make<orvkit::OVGLContext>(native->display, native->context, "CascorCAPI::hostSharedCGLCtx"));
      (*wrapper)->installAsSharedContext();
    });
  });
}

KRMapRef KRMapCreateFromJSON(const char* utf8JSON) {
  return guarded(__func__, nullptr, KRMapRef(nullptr), kLogOnly, [&]() -> KRMapRef {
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
  });
}

// ----- effect handles

const char* CascorEffectTypeID(void) { return kEffectTypeID; }

CascorEffectRef CascorEffectCreateDefault(void) {
  return guarded(__func__, nullptr, CascorEffectRef(nullptr), kLogOnly, [] {
    CallScope scope;
    CascorRegisterNodeClasses();
    return makeEffectHandle(FluxelTree::create(true));
  });
}

CascorEffectRef CascorEffectCreateWithRetainedTree_(FluxelTree* tree) {
  if (!tree) return nullptr;
  return guarded(__func__, nullptr, CascorEffectRef(nullptr), kLogOnly,
                 [&] { return makeEffectHandle(Ref<FluxelTree>::adopt(tree)); });
}

CascorEffectRef CascorEffectCreateWithFluxelTree(FluxelTree* tree) {
  if (!tree) return nullptr;
  return guarded(__func__, nullptr, CascorEffectRef(nullptr), kLogOnly,
                 [&] { return makeEffectHandle(Ref<FluxelTree>(tree)); });
}

CascorEffectRef CascorEffectCreateFromProperties(KRMapRef properties, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateFromProperties";
  static const OnException kOnException{kCascorCError_BadProperties, "Error creating effect from properties: %s", true};
  return guarded(kFunction, err, CascorEffectRef(nullptr), kOnException, [&] {
    CallScope scope;
    CascorRegisterNodeClasses();
    // A map of another kind reads as no map: a description without a root node.
    foundation::Dictionary dict = NSDictionaryFromKRMap(checked(kFunction, "properties", properties));
    Ref<foundation::Error> error;
    Ref<FluxelTree> tree = FluxelTreeDescription::treeFromPlist(foundation::Value(std::move(dict)), &error);
    if (error)
      report(err, kCascorCError_BadProperties, kFunction,
             foundation::format("Error creating effect from properties: %s", error->description().c_str()), true);
    return makeEffectHandle(std::move(tree));
  });
}

CascorEffectRef CascorEffectCreateFromFileAtPath(KRUTF16String path, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateFromFileAtPath";
  static const OnException kOnException{kCascorCError_CouldNotCreateTree, kNoTree, true};
  if (path.length == 0 || !path.chars) return nullptr;
  return guarded(kFunction, err, CascorEffectRef(nullptr), kOnException, [&] {
    CallScope scope;
    std::optional<std::string> utf8 = pathFromUTF16(path);
    std::optional<std::string> bytes = utf8 ? foundation::FileIO::readFile(*utf8, nullptr) : std::nullopt;
    Ref<FluxelTree> tree;
    std::string reason;
    if (!bytes) {
      // The 52002 report follows at once; a record holds only that one, and
      // never the texts of the first (they would be lost, not freed).
      report(nullptr, kCascorCError_CouldNotLoadData, kFunction, "unable to load data from path", !err);
    } else {
      tree = readDocument(*bytes, extensionOf(*utf8), &reason);
    }
    if (!tree) failWith(kCascorCError_CouldNotCreateTree, noTreeMessage(err ? reason : std::string()), true);
    return makeEffectHandle(std::move(tree));
  });
}

CascorEffectRef CascorEffectCreateFromSerializedData(const void* bytes, uint64_t length, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateFromSerializedData";
  static const OnException kOnException{kCascorCError_CouldNotCreateTree, kNoTree};
  return guarded(kFunction, err, CascorEffectRef(nullptr), kOnException, [&] {
    if (!bytes || length == 0) failWith(kCascorCError_EmptyData, "data is empty");
    CallScope scope;
    std::string reason;
    Ref<FluxelTree> tree =
        readDocument(std::string_view(static_cast<const char*>(bytes), size_t(length)), "cascor", &reason);
    if (!tree) failWith(kCascorCError_CouldNotCreateTree, noTreeMessage(reason));
    return makeEffectHandle(std::move(tree));
  });
}

CascorEffectRef CascorEffectCopy(CascorEffectRef effect) {
  static const char* const kFunction = "CascorEffectCopy";
  return guarded(kFunction, nullptr, CascorEffectRef(nullptr), kLogOnly, [&]() -> CascorEffectRef {
    FluxelTree* tree = treeOf(kFunction, effect);
    if (!tree) return nullptr;
    CallScope scope;
    return makeEffectHandle(tree->copy());
  });
}

CascorEffectRef CascorEffectRetain(CascorEffectRef effect) {
  CascorCEffect* handle = checked(__func__, "effect", effect);
  if (!handle) return nullptr;
  KRAtomicInc_int32(&handle->head.refCount);
  return handle;
}

void CascorEffectRelease(CascorEffectRef effect) {
  CascorCEffect* handle = checked(__func__, "effect", effect);
  if (!handle || KRAtomicDec_int32(&handle->head.refCount) != 0) return;
  KRRefWillDestroyItself(handle);
  FluxelTree* tree = std::exchange(handle->tree, nullptr);
  kr_free(handle);
  guardedVoid(__func__, [&] {
    CallScope scope;
    if (tree) Ref<FluxelTree>::adopt(tree);  // drops the handle's reference
  });
}

FluxelTree* CascorEffectGetNativeObj(CascorEffectRef effect) { return treeOf(__func__, effect); }

KRSuccess CascorEffectWriteToFileAtPath(CascorEffectRef effect, KRUTF16String path, KRError* err) {
  static const char* const kFunction = "CascorEffectWriteToFileAtPath";
  static const OnException kOnException{kCascorCError_WriteFailed, kWriteFailed};
  return guarded(kFunction, err, KRFalse, kOnException, [&] {
    FluxelTree* tree = treeOf(kFunction, effect);
    if (!tree) failWith(kCascorCError_MissingArgument, kNoEffectGiven);
    if (path.length == 0 || !path.chars) failWith(kCascorCError_MissingArgument, "path is empty");
    CallScope scope;
    std::optional<std::string> utf8 = pathFromUTF16(path);
    std::string reason;
    std::optional<std::string> bytes = utf8 ? documentBytes(*tree, &reason) : std::nullopt;
    // Written to a temporary file and renamed, so a failed write leaves the
    // old document; devices, FIFOs, sockets and folders are refused.
    foundation::Ref<foundation::Error> writeError;
    if (!bytes || !foundation::FileIO::writeFile(*utf8, *bytes, foundation::FileIO::WriteMode::Atomic, &writeError)) {
      // The writer's or the system's reason follows the fixed text.
      if (writeError) reason = writeError->localizedDescription();
      failWith(kCascorCError_WriteFailed, withReason(kWriteFailed, reason));
    }
    return KRTrue;
  });
}

KRSuccess CascorEffectSerialize(CascorEffectRef effect, void** outBytes, uint64_t* outLength, KRError* err) {
  static const char* const kFunction = "CascorEffectSerialize";
  static const OnException kOnException{kCascorCError_NoSerializedData, kNoSerializedData};
  return guarded(kFunction, err, KRFalse, kOnException, [&] {
    FluxelTree* tree = treeOf(kFunction, effect);
    if (!tree) failWith(kCascorCError_MissingOutput, kNoEffectGiven);
    if (!outBytes || !outLength) failWith(kCascorCError_MissingOutput, "output pointers are null");
    CallScope scope;
    std::string reason;
    std::optional<std::string> bytes = documentBytes(*tree, &reason);
    void* buffer = bytes && !bytes->empty() ? kr_malloc(bytes->size()) : nullptr;
    if (!buffer) failWith(kCascorCError_NoSerializedData, withReason(kNoSerializedData, reason));
    std::memcpy(buffer, bytes->data(), bytes->size());
    *outLength = bytes->size();
    *outBytes = buffer;
    return KRTrue;
  });
}

KRSuccess CascorEffectGetBoolProperty(CascorEffectRef effect, const char* key, KRBool* outValue) {
  static const char* const kFunction = "CascorEffectGetBoolProperty";
  return guarded(kFunction, nullptr, KRFalse, kLogOnly, [&] {
    FluxelTree* tree = treeOf(kFunction, effect);
    if (!tree || !key || !outValue) return KRFalse;
    // A key that begins with a known name counts as that name.
    if (std::strncmp(key, kCascorCPropertyKey_IsPixelIndependent, 18) == 0) {
      *outValue = tree->needsBufferedRendering() ? KRFalse : KRTrue;
      return KRTrue;
    }
    if (std::strncmp(key, kCascorCPropertyKey_CanBeRepresentedAsClosure, 25) == 0) {
      *outValue = tree->canBeRepresentedAsClosure() ? KRTrue : KRFalse;
      return KRTrue;
    }
    return KRFalse;
  });
}

KRShaderRef CascorEffectCreateShader(CascorEffectRef effect, KRError* err) {
  static const char* const kFunction = "CascorEffectCreateShader";
  static const OnException kOnException{kCascorCError_NoShader, kNoShader, true};
  return guarded(kFunction, err, KRShaderRef(nullptr), kOnException, [&] {
    FluxelTree* tree = treeOf(kFunction, effect);
    if (!tree) failWith(kCascorCError_NoShader, kNoEffectGiven);
    CallScope scope;
    if (tree->needsBufferedRendering())
      failWith(kCascorCError_MultipassShader, "Cascor effect is multipass and can't be represented as a shader", true);
    std::string text = tree->arbFragProgRepresentation();
    if (text.empty()) failWith(kCascorCError_NoShader, kNoShader, true);
    return KRShaderCreateWithString(text.c_str(), text.size(), kKRShaderFormat_ARBFragmentProgram, 0, err);
  });
}

// ----- renderer handles

const char* CascorRendererTypeID(void) { return kRendererTypeID; }

CascorRendererRef CascorRendererCreate(void) {
  return guarded(__func__, nullptr, CascorRendererRef(nullptr), kLogOnly, []() -> CascorRendererRef {
    Ref<FluxelKRMultipassRender> engine;
    {
      CallScope scope;
      engine = FluxelKRMultipassRender::createWithSurfacePool(nullptr);
    }
    if (!engine) return nullptr;
    auto* handle = static_cast<CascorCRenderer*>(kr_calloc(1, sizeof(CascorCRenderer)));
    if (!handle) return nullptr;
    KRRefInitHead(&handle->head, kRendererTypeID, retainRenderer, releaseRenderer, nullptr);
    handle->renderer = engine.leak();
    return handle;
  });
}

CascorRendererRef CascorRendererRetain(CascorRendererRef renderer) {
  CascorCRenderer* handle = checked(__func__, "renderer", renderer);
  if (!handle) return nullptr;
  KRAtomicInc_int32(&handle->head.refCount);
  return handle;
}

void CascorRendererRelease(CascorRendererRef renderer) {
  CascorCRenderer* handle = checked(__func__, "renderer", renderer);
  if (!handle || KRAtomicDec_int32(&handle->head.refCount) != 0) return;
  KRRefWillDestroyItself(handle);
  FluxelKRMultipassRender* engine = std::exchange(handle->renderer, nullptr);
  kr_free(handle);
  guardedVoid(__func__, [&] {
    CallScope scope;
    if (engine) Ref<FluxelKRMultipassRender>::adopt(engine);
  });
}

KRSuccess CascorRendererRenderEffectWithInputArrays(CascorRendererRef renderer, CascorEffectRef effect,
                                                    KRSurfaceRef destination, const KRTextureRef* textures,
                                                    int64_t textureCount, const double* sliders, int64_t sliderCount,
                                                    const KRRGBA* colors, int64_t colorCount, KRError* err) {
  static const char* const kFunction = "CascorRendererRenderEffectWithInputArrays";
  static const OnException kOnRenderException{kCascorCError_RenderException, "exception within Cascor render: %s",
                                              false, " during render"};
  return guarded(kFunction, err, KRFalse, kLogOnly, [&] {
    CascorCRenderer* checkedRenderer = checked(kFunction, "renderer", renderer);
    if (!checkedRenderer || !checkedRenderer->renderer) failWith(kCascorCError_MissingArgument, "no renderer given");
    FluxelTree* tree = treeOf(kFunction, effect);
    if (!tree) failWith(kCascorCError_MissingArgument, kNoEffectGiven);
    // A texture, or anything else that is no surface, is no destination.
    KRSurfaceRef surface = checked(kFunction, "destination", destination);
    if (!surface) failWith(kCascorCError_NoDestination, "no dst surface given");
    if (!KRSurfaceBeginAccessOnThread(nullptr)) failWith(kCascorCError_NoGraphicsLock, "could not lock graphics state");
    // Released in reverse order: the render context (inside renderTree), the
    // call's temporary objects and pool, then the GPU access.
    ThreadGPUAccess access;
    CallScope scope;
    return guarded(kFunction, err, KRFalse, kOnRenderException, [&] {
      return renderTree(*checkedRenderer, *tree, surface, textures, textureCount, sliders, sliderCount, colors,
                        colorCount);
    });
  });
}

}  // extern "C"
