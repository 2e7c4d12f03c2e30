// cascor-render: renders an effect onto input images from the shell.
//
// A host program like any other: it uses only the library's installed C
// interface (CascorC.h, its extensions and the imaging layer's C functions).
#include <cstdio>
#include <string>
#include <vector>

#include <cascor/CascorC.h>
#include <cascor/CascorCExtensions.h>
#include <cascor/KRMap.h>
#include <cascor/KRPixelBuffer.h>
#include <cascor/KRSurface.h>
#include <cascor/KRTexture.h>

#include "RenderOptions.h"

namespace {

// Texts of a failed call, freed when it goes.
struct Record {
  // Starts zeroed, so text() and the destructor find a null description when no call has filled it
  // in.
  KRError err{};
  ~Record() { KRErrorClear(&err); }
  std::string text() const {
    return std::string(err.description ? err.description : "unknown error") + " (code " + std::to_string(err.code) + ")";
  }
};

// Answers the exit status for a failure, so callers can report and return in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "cascor-render: %s\n", message.c_str());
  return 1;
}

// The whole file, or none (with the reason in `error`).
bool readFile(const std::string& path, std::string& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read '" + path + "'";
    return false;
  }
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  // fread gives 0 both at the end of the file and on an error; ferror tells them apart and must be
  // asked before fclose.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read '" + path + "'";
  return ok;
}

// The text after the last dot of the file name, case kept. In "a.b/effect" the dot lies before the
// slash, so the answer is empty.
std::string extensionOf(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(dot + 1);
}

// Answers an effect the caller must release, or null with the reason in `error`. The extension
// picks the route: documents are opened by the library from their path, while JSON and property
// lists are read here into a map from which the effect is built.
CascorEffectRef loadEffect(const std::string& path, std::string& error) {
  Record record;
  std::string ext = extensionOf(path);
  if (ext == "cascor" || ext == "quorvane") {
    CascorEffectRef e = CascorEffectCreateFromFileAtUTF8Path(path.c_str(), &record.err);
    if (!e) error = "cannot read effect document '" + path + "': " + record.text();
    return e;
  }
  if (ext != "json" && ext != "plist") {
    error = "unknown kind of effect '" + path + "' (expected .cascor, .json or .plist)";
    return nullptr;
  }
  std::string text;
  if (!readFile(path, text, error)) return nullptr;
  KRMapRef map = nullptr;
  if (ext == "json") {
    map = KRMapCreateFromJSON(text.c_str());
    if (!map) error = "'" + path + "' is not valid JSON";
  } else {
    // The length goes along because a binary property list can hold zero bytes, where a C string
    // would end.
    map = CascorMapCreateFromPropertyListData(text.data(), text.size(), nullptr);
    if (!map) error = "'" + path + "' is not a property-list dictionary";
  }
  if (!map) return nullptr;
  CascorEffectRef e = CascorEffectCreateFromProperties(map, &record.err);
  // The map is needed just for the call above, so it goes before the result is looked at, on
  // success and failure alike.
  KRMapDestroy(map);
  // An error code counts as failure even if an effect came back, which is why it is released here.
  // A null effect with code 0 is reported separately below.
  if (record.err.code != 0) {
    error = "cannot build the effect of '" + path + "': " + record.text();
    CascorEffectRelease(e);
    return nullptr;
  }
  if (!e) error = "cannot build the effect of '" + path + "'";
  return e;
}

void printProperties(CascorEffectRef effect) {
  KRBool independent = 0, closure = 0;
  CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_IsPixelIndependent, &independent);
  CascorEffectGetBoolProperty(effect, kCascorCPropertyKey_CanBeRepresentedAsClosure, &closure);
  std::printf("isPixelIndependent: %s\n", independent ? "yes" : "no");
  std::printf("canBeRepresentedAsClosure: %s\n", closure ? "yes" : "no");
  std::printf("nodes: %lld\n", static_cast<long long>(CascorEffectGetNodeCount(effect)));
  // A negative count means that the passes could not be planned; 0 is printed as a number.
  int64_t passes = CascorEffectGetPassCount(effect);
  if (passes < 0) std::printf("passes: (cannot be planned)\n");
  else std::printf("passes: %lld\n", static_cast<long long>(passes));
}

// The effect's program text, as an empty line when it has none.
void printProgram(CascorEffectRef effect) {
  char* text = CascorEffectCopyProgramText(effect, nullptr);
  std::printf("%s\n", text ? text : "");
  kr_free(text);
}

// Keeps the input images alive while their textures are in use. The destructor releases each
// buffer, so pass this by reference: a copy would release them twice.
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
    // Stored before its texture is asked for, so the destructor of Inputs releases the buffer if
    // that fails.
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

// Renders into a float surface and writes it as PNG, answering the exit status. o.outputPath must
// be set, since it is dereferenced without a test; main checks it before calling.
int render(const RenderOptions& o, CascorEffectRef effect) {
  Inputs inputs;
  std::string error;
  if (!loadInputs(o.inputPaths, inputs, error)) return fail(error);
  int width = o.width, height = o.height;
  // Testing the width is enough, as --size sets both sides or fails. Without it a first input of
  // 1920x1080 gives a 1920x1080 output.
  if (width == 0) {
    width = inputs.buffers.empty() ? 640 : KRPixelBufferGetWidth(inputs.buffers[0]);
    height = inputs.buffers.empty() ? 480 : KRPixelBufferGetHeight(inputs.buffers[0]);
  }
  Record record;
  KRSurfaceRef surface = KRSurfaceCreate(width, height, kKRPixelFormat_RGBAFloat, &record.err);
  if (!surface) return fail("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " surface: " + record.text());
  CascorRendererRef renderer = CascorRendererCreate();
  // The lists may be shorter than the number of slots, so each goes with its count; sliders, for
  // one, end at the highest N given.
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
    // The || chain stops at the first step that fails, so `record` holds that step's error for the
    // message.
    if (!out || !KRSurfaceCopyContentsIntoPixelBuffer(surface, out, &record.err) ||
        !KRPixelBufferWriteToPNGFileAtUTF8PathWithCompression(out, o.outputPath->c_str(), o.bitsPerChannel,
                                                              o.pngCompression, &record.err))
      status = fail("cannot write '" + *o.outputPath + "': " + record.text());
    KRPixelBufferRelease(out);
  }
  // Reached after a failed render or write too, so status is carried here instead of returning
  // early.
  KRSurfaceRelease(surface);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<RenderOptions> options = RenderOptions::parse(argc, argv, error);
  if (!options) {
    // A bad command line gives status 2 and a hint on stderr, whereas --help prints the usage to
    // stdout with status 0.
    std::fprintf(stderr, "cascor-render: %s\n%s", error.c_str(), "Try 'cascor-render --help'.\n");
    return 2;
  }
  if (options->help) {
    std::fputs(RenderOptions::usage(), stdout);
    return 0;
  }
  // Done before the effect is loaded and before textures, surface or renderer are made.
  CascorSetupRenderEnvWithNativeObject(nullptr);
  CascorEffectRef effect = loadEffect(options->effectPath, error);
  if (!effect) return fail(error);

  int status = 0;
  // Files are loaded in command-line order, ahead of printing, saving and rendering, so all of
  // these work on the effect with its loaded data.
  for (const auto& [node, path] : options->loadFiles) {
    Record record;
    if (!CascorEffectLoadFileIntoNodeNamed(effect, node.c_str(), path.c_str(), &record.err)) {
      CascorEffectRelease(effect);
      return fail("cannot load '" + path + "' into node '" + node + "': " + record.text());
    }
  }
  if (options->printProperties) printProperties(effect);
  if (options->printProgram) printProgram(effect);
  if (options->savePath) {
    Record record;
    if (!CascorEffectWriteToFileAtUTF8Path(effect, options->savePath->c_str(), &record.err))
      status = fail("cannot save '" + *options->savePath + "': " + record.text());
  }
  // A failed save skips the render, but the effect is still released below.
  if (status == 0 && options->outputPath) status = render(*options, effect);
  CascorEffectRelease(effect);
  return status;
}
