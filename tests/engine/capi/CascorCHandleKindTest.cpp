// Every exported call that takes a handle, given each kind of handle in each
// handle argument. The kind the argument takes works; null and every other
// kind get the answer a null handle gets (result, record, printed line), a
// handle of the wrong kind leaves one "**" log line naming the call and the
// argument, and no object passed in has its count changed.
#include <gtest/gtest.h>
#include "tests/support/TestTempFolder.h"

#include <functional>
#include <string>

#include "CascorCTestSupport.h"
#include "cascor/CascorCExtensions.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRMap.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRTexture.h"
#include "tests/kiron/KironTestSupport.h"

using namespace capitest;

namespace {

// Used both for the handle that is passed and for the kind an argument takes. No argument below
// takes Null or PixelBuffer, so those two are misfits in every row.
enum class Kind { Null, Effect, Renderer, Map, Texture, Surface, PixelBuffer };

// The names become part of the test names, so they must stay distinct. The switch has no default,
// which lets the compiler warn when a new kind is not named here.
const char* nameOf(Kind kind) {
  switch (kind) {
    case Kind::Null: return "Null";
    case Kind::Effect: return "Effect";
    case Kind::Renderer: return "Renderer";
    case Kind::Map: return "Map";
    case Kind::Texture: return "Texture";
    case Kind::Surface: return "Surface";
    case Kind::PixelBuffer: return "PixelBuffer";
  }
  return "";
}

// Reads the count through the header type that all these handles are taken to start with. The
// handle is dereferenced, so it must not be null; callers test for that first.
int32_t countOf(const void* handle) { return static_cast<const _KRUnknownOpaqueRef*>(handle)->refCount; }

// One live object of every kind, each with a count of 1, released at the end.
struct Handles {
  // A constructor cannot use ASSERT, so a failed creation just leaves a null member; the test
  // checks all the handles before it uses them.
  Handles() {
    effect = CascorEffectCreateDefault();
    renderer = CascorRendererCreate();
    map = KRMapCreateFromJSON("{\"rootNode\": {\"nodeClass\": \"Invert\"}}");
    texture = kirontest::makeFloatTexture(2, 1, {0.5f, 0.25f, 1.0f, 1.0f, 0.2f, 0.4f, 0.6f, 0.8f});
    Record record;
    surface = KRSurfaceCreate(2, 1, kKRPixelFormat_RGBAFloat, &record);
    pixelBuffer = KRPixelBufferCreate(nullptr, 2, 1, kKRPixelFormat_RGBAFloat, &record);
  }
  ~Handles() {
    // Gives back the single count each object was created with, so every call under test has to
    // leave the counts at 1.
    for (void* handle : all()) KRRelease(handle);
  }
  // A copy would release the same six objects a second time.
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  // Lists every kind except Null. A new kind has to be added here, in of(), in nameOf() and in
  // cases().
  std::vector<void*> all() const { return {effect, renderer, map, texture, surface, pixelBuffer}; }
  void* of(Kind kind) const {
    switch (kind) {
      case Kind::Null: return nullptr;
      case Kind::Effect: return effect;
      case Kind::Renderer: return renderer;
      case Kind::Map: return map;
      case Kind::Texture: return texture;
      case Kind::Surface: return surface;
      case Kind::PixelBuffer: return pixelBuffer;
    }
    return nullptr;
  }

  CascorEffectRef effect = nullptr;
  CascorRendererRef renderer = nullptr;
  KRMapRef map = nullptr;
  KRTextureRef texture = nullptr;
  KRSurfaceRef surface = nullptr;
  KRPixelBufferRef pixelBuffer = nullptr;
};

// One handle argument of one call. `call` passes `handle` in that argument
// (the others from `h`) and answers whether the call answered success: a
// handle, true, or the work done; it undoes what it did.
struct Argument {
  // The name expected in the error record and in the log line, which can differ from the function
  // called; see `calledAs`.
  const char* function;
  const char* argument;
  Kind kind;  // what the argument takes
  std::function<bool(const Handles& h, void* handle, KRError* err)> call;
  bool nullSucceeds;  // the answer to a null handle in this argument
  int32_t nullCode;   // the record's code for a null handle (0: none)
  // These are plain pointers that are not owned, so the text has to outlive the vector returned by
  // arguments(): use literals or statics.
  const char* nullDescription;
  const char* nullPrinted;  // printed without a record
  const char* calledAs = nullptr;  // the function called, where it reports as `function`
};

template <class H>
H as(void* handle) {
  // A cast from void* checks nothing, so a handle of the wrong kind reaches the call unchanged,
  // which is what the test needs.
  return static_cast<H>(handle);
}

bool render(const Handles& h, CascorRendererRef renderer, CascorEffectRef effect, KRSurfaceRef destination,
            KRTextureRef texture, KRError* err) {
  const double slider = 0.5;
  const KRRGBA color{1, 0, 0, 1};
  (void)h;
  // One texture, one slider and one colour are passed by address, as arrays of length 1. They
  // point to a parameter and to locals, which is enough because they only need to last for the
  // call.
  return CascorRendererRenderEffectWithInputArrays(renderer, effect, destination, &texture, 1, &slider, 1, &color, 1,
                                                   err);
}

const char* const kNoRoot =
    "Error creating effect from properties: Error Domain=CascorErrorDomain Code=132401 \"Plist does not specify a "
    "root node or its class\"";

std::vector<Argument> arguments() {
  // Keeps the same path in both encodings, so the UTF-16 and the UTF-8 write calls go to one file.
  struct Path : UTF16Path {
    explicit Path(const std::string& p) : UTF16Path(p), utf8(p) {}
    std::string utf8;
  };
  // Being static, the path can be used in the lambdas without a capture and is still there when
  // the tests run, long after this function has returned.
  static Path path(cascor_test::testTempPath("handle-kinds.cascor"));
  // Static because the table stores its c_str(); a local string would leave that pointer dangling
  // once the function returns.
  static const std::string printedNoRoot = std::string("CascorEffectCreateFromProperties: ") + kNoRoot + "\n";
  return {
      {"CascorEffectCreateFromProperties", "properties", Kind::Map,
       [](const Handles&, void* handle, KRError* err) {
         CascorEffectRef e = CascorEffectCreateFromProperties(as<KRMapRef>(handle), err);
         CascorEffectRelease(e);
         return e != nullptr;
       },
       false, 52011, kNoRoot, printedNoRoot.c_str()},
      {"CascorEffectCopy", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError*) {
         CascorEffectRef copy = CascorEffectCopy(as<CascorEffectRef>(handle));
         CascorEffectRelease(copy);
         return copy != nullptr;
       },
       false, 0, "", ""},
      {"CascorEffectRetain", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError*) {
         CascorEffectRef same = CascorEffectRetain(as<CascorEffectRef>(handle));
         // The handle starts with a count of 1, so a working retain gives 2. A null result ends
         // the condition before countOf() would read it, and the extra count is given back on the
         // next line.
         bool retained = same && same == handle && countOf(handle) == 2;
         if (same) KRRelease(same);
         return retained;
       },
       false, 0, "", ""},
      {"CascorEffectRelease", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError*) {
         // The extra count keeps the object alive through the release under test: 1 becomes 2 and
         // then 1 again. If the call refuses the handle, the count stays at 2 and the extra one is
         // dropped below, so the final count is 1 either way.
         KRRetain(handle);
         CascorEffectRelease(as<CascorEffectRef>(handle));
         if (!handle) return false;
         bool released = countOf(handle) == 1;
         if (!released) KRRelease(handle);
         return released;
       },
       false, 0, "", ""},
      {"CascorEffectGetNativeObj", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError*) { return CascorEffectGetNativeObj(as<CascorEffectRef>(handle)) != nullptr; },
       false, 0, "", ""},
      {"CascorEffectWriteToFileAtPath", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError* err) {
         return bool(CascorEffectWriteToFileAtPath(as<CascorEffectRef>(handle), path.get(), err));
       },
       false, 53001, "no effect given", ""},
      {"CascorEffectSerialize", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError* err) {
         void* bytes = nullptr;
         uint64_t length = 0;
         bool ok = CascorEffectSerialize(as<CascorEffectRef>(handle), &bytes, &length, err);
         // Freed on both outcomes; `bytes` starts as null in case the call writes nothing.
         kr_free(bytes);
         return ok && length > 0;
       },
       false, 52109, "no effect given", ""},
      {"CascorEffectGetBoolProperty", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError*) {
         // Preset to 7 so that a call which answers true without writing the value is not taken
         // for a success.
         KRBool value = 7;
         bool known = CascorEffectGetBoolProperty(as<CascorEffectRef>(handle), "isPixelIndependent", &value);
         return known && value == KRTrue;
       },
       false, 0, "", ""},
      {"CascorEffectCreateShader", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError* err) {
         KRShaderRef shader = CascorEffectCreateShader(as<CascorEffectRef>(handle), err);
         KRShaderRelease(shader);
         return shader != nullptr;
       },
       false, 52202, "no effect given", ""},
      {"CascorRendererRetain", "renderer", Kind::Renderer,
       [](const Handles&, void* handle, KRError*) {
         CascorRendererRef same = CascorRendererRetain(as<CascorRendererRef>(handle));
         bool retained = same && same == handle && countOf(handle) == 2;
         if (same) KRRelease(same);
         return retained;
       },
       false, 0, "", ""},
      {"CascorRendererRelease", "renderer", Kind::Renderer,
       [](const Handles&, void* handle, KRError*) {
         KRRetain(handle);
         // Works like the entry for CascorEffectRelease: the extra count absorbs the release and
         // is removed by hand if the call refused the handle.
         CascorRendererRelease(as<CascorRendererRef>(handle));
         if (!handle) return false;
         bool released = countOf(handle) == 1;
         if (!released) KRRelease(handle);
         return released;
       },
       false, 0, "", ""},
      {"CascorRendererRenderEffectWithInputArrays", "renderer", Kind::Renderer,
       [](const Handles& h, void* handle, KRError* err) {
         // Only the argument under test is swapped; the other handles come from `h` and fit, so an
         // error can only concern this argument.
         return render(h, as<CascorRendererRef>(handle), h.effect, h.surface, h.texture, err);
       },
       false, 53001, "no renderer given", ""},
      {"CascorRendererRenderEffectWithInputArrays", "effect", Kind::Effect,
       [](const Handles& h, void* handle, KRError* err) {
         return render(h, h.renderer, as<CascorEffectRef>(handle), h.surface, h.texture, err);
       },
       false, 53001, "no effect given", ""},
      {"CascorRendererRenderEffectWithInputArrays", "destination", Kind::Surface,
       [](const Handles& h, void* handle, KRError* err) {
         return render(h, h.renderer, h.effect, as<KRSurfaceRef>(handle), h.texture, err);
       },
       false, 53002, "no dst surface given", ""},
      {"CascorEffectCopyProgramText", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError* err) {
         char* text = CascorEffectCopyProgramText(as<CascorEffectRef>(handle), err);
         kr_free(text);
         return text != nullptr;
       },
       false, 52202, "no effect given", ""},
      {"CascorEffectGetNodeCount", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError*) { return CascorEffectGetNodeCount(as<CascorEffectRef>(handle)) == 1; },
       false, 0, "", ""},
      {"CascorEffectGetPassCount", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError*) { return CascorEffectGetPassCount(as<CascorEffectRef>(handle)) == 1; },
       false, 0, "", ""},
      {"CascorEffectWriteToFileAtPath", "effect", Kind::Effect,
       [](const Handles&, void* handle, KRError* err) {
         // This call reports under the name CascorEffectWriteToFileAtPath, so that is the expected
         // name, while `calledAs` keeps the test name apart from the entry for the UTF-16 call.
         return bool(CascorEffectWriteToFileAtUTF8Path(as<CascorEffectRef>(handle), path.utf8.c_str(), err));
       },
       false, 53001, "no effect given", "", "CascorEffectWriteToFileAtUTF8Path"},
      // A missing input texture is no failure: the effect renders without it.
      {"CascorRendererRenderEffectWithInputArrays", "textures[0]", Kind::Texture,
       [](const Handles& h, void* handle, KRError* err) {
         // A wrong kind here still counts as success with code 0, but it has to leave its log line
         // like any other misfit.
         return render(h, h.renderer, h.effect, h.surface, as<KRTextureRef>(handle), err);
       },
       true, 0, "", ""},
  };
}

using Case = std::tuple<Argument, Kind>;

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const Argument& a, std::ostream* os) { *os << (a.calledAs ? a.calledAs : a.function) << " " << a.argument; }

class CascorCHandleKinds : public ::testing::TestWithParam<Case> {
 protected:
  // Runs once before the first test of the suite, so the environment is set up before any Handles
  // object creates a renderer.
  static void SetUpTestSuite() { CascorSetupRenderEnvWithNativeObject(nullptr); }
};

// Log lines that name the call and the argument.
int complaints(const foundation::LogCapture& log, const Argument& a) {
  const std::string prefix = std::string("** ") + a.function + ": argument '" + a.argument + "'";
  int n = 0;
  // rfind with position 0 can only match at the start of the line, so this is a starts-with test.
  // For CascorEffectCopy the line has to begin with "** CascorEffectCopy: argument 'effect'".
  for (const std::string& line : log.lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

TEST_P(CascorCHandleKinds, AnswersAsForANullHandleUnlessTheKindFits) {
  const auto& [a, kind] = GetParam();
  Handles h;
  for (void* handle : h.all()) ASSERT_NE(handle, nullptr);
  const bool fits = kind == a.kind;
  // Separates null from a real misfit. CascorEffectCopy given a Map must fail and log one line;
  // given null it must fail in the same way but log none.
  const bool wrongKind = !fits && kind != Kind::Null;
  void* handle = h.of(kind);
  {
    // Each round has its own capture in its own scope, so a log line from the first call is not
    // counted again in the second.
    foundation::LogCapture log;
    Record record;
    bool succeeded = a.call(h, handle, &record);
    EXPECT_EQ(succeeded, fits || a.nullSucceeds);
    // A code of 0 marks calls that leave the record untouched for a null handle, so their record
    // is checked as if they had succeeded.
    if (fits || a.nullCode == 0) {
      EXPECT_EQ(record.err.code, 0) << record.description();
    } else {
      EXPECT_EQ(record.err.code, a.nullCode);
      EXPECT_EQ(record.location(), a.function);
      EXPECT_EQ(record.description(), a.nullDescription);
    }
    EXPECT_EQ(complaints(log, a), wrongKind ? 1 : 0);
  }
  {
    foundation::LogCapture log;
    ::testing::internal::CaptureStdout();
    // The same call again, now without a record, to see what is printed instead. This works only
    // because each `call` undoes what it did, leaving the counts as they were.
    bool succeeded = a.call(h, handle, nullptr);
    // The capture ends before the checks, so that failure messages go to the real output and not
    // into the captured text.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(succeeded, fits || a.nullSucceeds);
    EXPECT_EQ(printed, fits ? "" : a.nullPrinted);
    EXPECT_EQ(complaints(log, a), wrongKind ? 1 : 0);
  }
  // Nothing passed in was retained, released or freed.
  for (void* object : h.all()) EXPECT_EQ(countOf(object), 1) << KRRefGetTypeID(object);
}

// Crosses every argument with every kind: 19 arguments and 7 kinds give 133 cases, each with its
// own fresh Handles.
std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Argument& a : arguments())
    for (Kind kind : {Kind::Null, Kind::Effect, Kind::Renderer, Kind::Map, Kind::Texture, Kind::Surface,
                      Kind::PixelBuffer})
      all.emplace_back(a, kind);
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, CascorCHandleKinds, ::testing::ValuesIn(cases()), [](const auto& info) {
  const Argument& a = std::get<0>(info.param);
  // Uses `calledAs` where it is set; otherwise the two file-writing entries would give the same
  // test names, which GoogleTest rejects.
  std::string name = std::string(a.calledAs ? a.calledAs : a.function) + "_" + a.argument + "_" + nameOf(std::get<1>(info.param));
  // Test names may hold only letters, digits and underscores, so "textures[0]" with a null handle
  // ends in "textures_0__Null".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
