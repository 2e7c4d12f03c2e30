// cascor-render: renders an effect onto input images from the shell.
//
// A host program on the library's C interface (and, where that has no call,
// such as program text, on the tree behind an effect handle).
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cascor/CascorC.h"
#include "engine/FluxelMultipassSourceNode.h"
#include "engine/FluxelMultipassTree.h"
#include "engine/FluxelNode.h"
#include "engine/FluxelTree.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/PropertyList.h"
#include "platform/kiron/KRMap.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTexture.h"
#include "platform/orvkit/KRMapConversion.h"
#include "tools/cascor-render/RenderOptions.h"

namespace {

// Texts of a failed call, freed when it goes.
struct Record {
  KRError err{};
  ~Record() { KRErrorClear(&err); }
  std::string text() const {
    return std::string(err.description ? err.description : "unknown error") + " (code " + std::to_string(err.code) + ")";
  }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "cascor-render: %s\n", message.c_str());
  return 1;
}

std::u16string utf16(const std::string& path) {
  // Paths are handed over as UTF-16 code units; plain ASCII and UTF-8 map through here.
  std::u16string out;
  for (size_t i = 0; i < path.size();) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    uint32_t cp = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + size_t(k) < path.size(); ++k) cp = (cp << 6) | (path[i + size_t(k)] & 0x3F);
    i += size_t(extra) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

KRUTF16String pathArgument(const std::u16string& units) {
  return KRUTF16String{units.size(), reinterpret_cast<const uint16_t*>(units.data())};
}

std::string extensionOf(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(dot + 1);
}

CascorEffectRef loadEffect(const std::string& path, std::string& error) {
  Record record;
  std::string ext = extensionOf(path);
  if (ext == "cascor" || ext == "quorvane") {
    std::u16string units = utf16(path);
    CascorEffectRef e = CascorEffectCreateFromFileAtPath(pathArgument(units), &record.err);
    if (!e) error = "cannot read effect document '" + path + "': " + record.text();
    return e;
  }
  if (ext != "json" && ext != "plist") {
    error = "unknown kind of effect '" + path + "' (expected .cascor, .json or .plist)";
    return nullptr;
  }
  foundation::Ref<foundation::Error> readError;
  std::optional<std::string> text = foundation::FileIO::readFile(path, &readError);
  if (!text) {
    error = "cannot read '" + path + "': " + (readError ? readError->localizedDescription() : "unknown error");
    return nullptr;
  }
  KRMapRef map = nullptr;
  if (ext == "json") {
    map = KRMapCreateFromJSON(text->c_str());
    if (!map) error = "'" + path + "' is not valid JSON";
  } else {
    foundation::Ref<foundation::Error> plistError;
    std::optional<foundation::Value> plist = foundation::PropertyList::valueFromData(*text, &plistError);
    if (plist && plist->isDictionary()) map = KRMapCreateFromNSDictionary(plist->dictionary());
    else error = "'" + path + "' is not a property-list dictionary";
  }
  if (!map) return nullptr;
  CascorEffectRef e = CascorEffectCreateFromProperties(map, &record.err);
  KRMapDestroy(map);
  if (record.err.code != 0) {
    error = "cannot build the effect of '" + path + "': " + record.text();
    CascorEffectRelease(e);
    return nullptr;
  }
  if (!e) error = "cannot build the effect of '" + path + "'";
  return e;
}

// Passes of the effect's render plan (1 for a single-program effect).
int passCount(FluxelTree& tree) {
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
  return int(seen.size());
}

void printProperties(CascorEffectRef effect) {
  FluxelTree* tree = CascorEffectGetNativeObj(effect);
  KRBool independent = 0, closure = 0;
  CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_IsPixelIndependent, &independent);
  CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_CanBeRepresentedAsClosure, &closure);
  std::printf("isPixelIndependent: %s\n", independent ? "yes" : "no");
  std::printf("canBeRepresentedAsClosure: %s\n", closure ? "yes" : "no");
  std::printf("nodes: %zu\n", tree->allNodes().size());
  int passes = passCount(*tree);
  if (passes < 0) std::printf("passes: (cannot be planned)\n");
  else std::printf("passes: %d\n", passes);
}

struct Inputs {
  std::vector<KRPixelBufferRef> buffers;
  std::vector<KRTextureRef> textures;  // owned by the buffers
  ~Inputs() {
    for (KRPixelBufferRef b : buffers) KRPixelBufferRelease(b);
  }
};

bool loadInputs(const std::vector<std::string>& paths, Inputs& inputs, std::string& error) {
  for (const std::string& path : paths) {
    Record record;
    // 16-bit images come as floats, the texture's own format: uploaded as they are.
    KRPixelBufferRef buffer =
        KRPixelBufferCreateFromFileAtUTF8Path(path.c_str(), kKRPixelBufferOption_DeepFilesAsFloat, &record.err);
    if (!buffer) {
      error = "cannot read input image '" + path + "': " + record.text();
      return false;
    }
    inputs.buffers.push_back(buffer);
    KRTextureRef texture = KRPixelBufferGetTexture(buffer, &record.err);
    if (!texture) {
      error = "cannot upload input image '" + path + "': " + record.text();
      return false;
    }
    inputs.textures.push_back(texture);
  }
  return true;
}

int render(const RenderOptions& o, CascorEffectRef effect) {
  Inputs inputs;
  std::string error;
  if (!loadInputs(o.inputPaths, inputs, error)) return fail(error);
  int width = o.width, height = o.height;
  if (width == 0) {
    width = inputs.buffers.empty() ? 640 : KRPixelBufferGetWidth(inputs.buffers[0]);
    height = inputs.buffers.empty() ? 480 : KRPixelBufferGetHeight(inputs.buffers[0]);
  }
  Record record;
  KRSurfaceRef surface = KRSurfaceCreate(width, height, kKRPixelFormat_RGBAFloat, &record.err);
  if (!surface) return fail("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " surface: " + record.text());
  CascorRendererRef renderer = CascorRendererCreate();
  bool ok = CascorRendererRenderEffectWithInputArrays(
      renderer, effect, surface, inputs.textures.data(), int64_t(inputs.textures.size()), o.sliders.data(),
      int64_t(o.sliders.size()), o.colors.data(), int64_t(o.colors.size()), &record.err);
  CascorRendererRelease(renderer);
  int status = 0;
  if (!ok) {
    status = fail("render failed: " + record.text());
  } else {
    // Read back in the surface's own format (a copy); the PNG writer converts
    // each band of rows while the one before is encoded.
    KRPixelBufferRef out = KRPixelBufferCreate(nullptr, width, height, kKRPixelFormat_RGBAFloat, &record.err);
    if (!out || !KRSurfaceCopyContentsIntoPixelBuffer(surface, out, &record.err) ||
        !KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression(out, o.outputPath->c_str(), o.bitsPerChannel,
                                                              o.pngCompression, &record.err))
      status = fail("cannot write '" + *o.outputPath + "': " + record.text());
    KRPixelBufferRelease(out);
  }
  KRSurfaceRelease(surface);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<RenderOptions> options = RenderOptions::parse(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "cascor-render: %s\n%s", error.c_str(), "Try 'cascor-render --help'.\n");
    return 2;
  }
  if (options->help) {
    std::fputs(RenderOptions::usage(), stdout);
    return 0;
  }
  CascorSetupRenderEnvWithNativeObject(nullptr);
  CascorEffectRef effect = loadEffect(options->effectPath, error);
  if (!effect) return fail(error);

  int status = 0;
  if (options->printProperties) printProperties(effect);
  if (options->printProgram) std::printf("%s\n", CascorEffectGetNativeObj(effect)->arbFragProgRepresentation().c_str());
  if (options->savePath) {
    Record record;
    std::u16string units = utf16(*options->savePath);
    if (!CascorEffectWriteToFileAtPath(effect, pathArgument(units), &record.err))
      status = fail("cannot save '" + *options->savePath + "': " + record.text());
  }
  if (status == 0 && options->outputPath) status = render(*options, effect);
  CascorEffectRelease(effect);
  return status;
}
