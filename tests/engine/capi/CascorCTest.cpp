/*
 * Exercises the C interface from the host's side: handle layout and reference counts, error
 * reports, saving and loading, properties, shaders and one-time set-up. Most tests make an effect
 * handle, look through it at the tree it holds, and release it at the end. Failures are table
 * driven: failureCases() lists calls that must fail, and one parameterised test runs each of them
 * with an error record and again without one. Round trips compare the loaded tree with the one
 * saved, through a file and through bytes. The last test needs a fresh process for each round,
 * because the set-up it counts happens once per process.
 */
#include <gtest/gtest.h>
#include "tests/support/TestTempFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <thread>

#include "CascorCTestSupport.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/KRMapDictionary.h"
#include "platform/kiron/KRPlatform.h"

using namespace capitest;

namespace {

// The same name gives the same path again; failureCases() relies on this when it builds a path and
// then writes the file there.
std::string tempPath(const char* name) { return cascor_test::testTempPath(name); }

TEST(CascorC, VersionAndTypeIdentifiers) {
  CascorVersion v = CascorLibraryVersion();
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 747);
  EXPECT_STREQ(CascorEffectTypeID(), "CascorCEffect");
  EXPECT_STREQ(CascorRendererTypeID(), "CascorCRenderer");
  EXPECT_STREQ(kCascorCPropertyKey_IsPixelIndependent, "isPixelIndependent");
  EXPECT_STREQ(kCascorCPropertyKey_CanBeRepresentedAsClosure, "canBeRepresentedAsClosure");
}

TEST(CascorC, EffectHandleLayoutAndCounting) {
  CascorEffectRef e = CascorEffectCreateDefault();
  ASSERT_NE(e, nullptr);
  // The handle is read as raw bytes, because the offsets are part of the contract: magic at 0,
  // count at 4, type name pointer at 8.
  auto* bytes = reinterpret_cast<const uint8_t*>(e);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes), 0xBEBA2607u);
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(bytes + 4), 1);
  EXPECT_STREQ(*reinterpret_cast<const char* const*>(bytes + 8), "CascorCEffect");
  EXPECT_NE(e->head.retain, nullptr);
  EXPECT_NE(e->head.release, nullptr);
  EXPECT_NE(e->head.copy, nullptr);
  EXPECT_EQ(e->head.reserved0, nullptr);
  // Bytes 48 to 175 must be zero. ASSERT stops at the first one that isn't and prints its offset,
  // instead of reporting up to 128 failures.
  for (size_t i = 48; i < 176; ++i) ASSERT_EQ(bytes[i], 0) << i;
  FluxelTree* tree = CascorEffectGetNativeObj(e);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->allNodes().size(), 1u);

  // A host that shares the tree keeps it alive after the handle goes.
  foundation::Ref<FluxelTree> shared(tree);
  // Retain answers the same handle and raises the count to 2; the release below brings it back to
  // 1, so the handle is still alive to be copied.
  EXPECT_EQ(CascorEffectRetain(e), e);
  EXPECT_EQ(e->head.refCount, 2);
  CascorEffectRelease(e);
  CascorEffectRef copy = CascorEffectCopy(e);
  ASSERT_NE(copy, nullptr);
  // A copy has a tree of its own, so changing one effect leaves the other as it was.
  EXPECT_NE(CascorEffectGetNativeObj(copy), tree);
  CascorEffectRelease(copy);
  CascorEffectRelease(e);
  // With handle and copy gone, only the reference held by `shared` is left, so the handle gave up
  // exactly what it took.
  EXPECT_EQ(shared->retainCount(), 1);

  CascorEffectRef wrapped = CascorEffectCreateWithFluxelTree(shared.get());
  // Wrapping shares the caller's tree and doesn't copy it.
  EXPECT_EQ(CascorEffectGetNativeObj(wrapped), shared.get());
  CascorEffectRelease(wrapped);
  // Null is accepted throughout: functions that return a handle or a tree answer null, and release
  // does nothing.
  EXPECT_EQ(CascorEffectCreateWithFluxelTree(nullptr), nullptr);
  EXPECT_EQ(CascorEffectCopy(nullptr), nullptr);
  EXPECT_EQ(CascorEffectRetain(nullptr), nullptr);
  CascorEffectRelease(nullptr);
  EXPECT_EQ(CascorEffectGetNativeObj(nullptr), nullptr);
}

TEST(CascorC, RendererHandleLayout) {
  CascorRendererRef r = CascorRendererCreate();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->head.magic, 0xBEBA2607u);
  EXPECT_STREQ(r->head.typeID, "CascorCRenderer");
  // Unlike effects, renderers have no copy function, so a host has to test this pointer before
  // calling it.
  EXPECT_EQ(r->head.copy, nullptr);
  EXPECT_NE(r->renderer, nullptr);
  // Zero stands for no tree rendered yet.
  EXPECT_EQ(r->lastTreeSerial, 0u);
  EXPECT_EQ(CascorRendererRetain(r), r);
  // The first release undoes the retain, the second ends the handle, and the third shows that null
  // is accepted.
  CascorRendererRelease(r);
  CascorRendererRelease(r);
  CascorRendererRelease(nullptr);
}

// One row of the table. `call` runs twice, so it must make and release whatever it needs itself
// and fail the same way both times.
struct FailureCase {
  const char* name;
  std::function<bool(KRError*)> call;  // true when the call failed as expected
  int32_t code;
  const char* location;
  const char* description;
  const char* printedWithoutRecord;  // null: nothing printed
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CascorCFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CascorCFailure, FillsTheRecordOrPrints) {
  const FailureCase& c = GetParam();
  {
    // The inner scope frees the record's texts before the second run.
    Record record;
    EXPECT_TRUE(c.call(&record));
    EXPECT_EQ(record.err.code, c.code);
    EXPECT_EQ(record.location(), c.location);
    EXPECT_EQ(record.description(), c.description);
  }
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(c.call(nullptr));
  // Output is captured for the run without a record only, so what a call prints when it has a
  // record isn't checked. A null expectation is compared as the empty string.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printedWithoutRecord ? c.printedWithoutRecord : "");
}

// gtest calls this while it registers the tests, before any test body runs, so the garbage file
// already exists when its case opens it.
std::vector<FailureCase> failureCases() {
  // Static because the lambdas run long after this function has returned, and get() only hands out
  // a pointer into the stored units.
  static UTF16Path missing("/nonexistent/folder/effect.cascor");
  static UTF16Path garbage(tempPath("garbage.cascor"));
  {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anyone reads it.
    std::ofstream(tempPath("garbage.cascor")) << "this is no document";
  }
  // Lends `body` a default effect and releases it whatever the outcome. The cases capture this
  // helper by value because they outlive it.
  auto withEffect = [](auto&& body) {
    CascorEffectRef e = CascorEffectCreateDefault();
    bool failed = body(e);
    CascorEffectRelease(e);
    return failed;
  };
  // An unreadable file prints two lines, but the record keeps only the second. A file that can be
  // read but not parsed prints one line without the parser's reason, which only the record's
  // description carries.
  return {
      {"UnreadableFile",
       [](KRError* err) { return CascorEffectCreateFromFileAtPath(missing.get(), err) == nullptr; }, 52002,
       "CascorEffectCreateFromFileAtPath", "unable to create Cascor tree from data",
       "CascorEffectCreateFromFileAtPath: unable to load data from path\n"
       "CascorEffectCreateFromFileAtPath: unable to create Cascor tree from data\n"},
      {"FileWithoutDocument",
       [](KRError* err) { return CascorEffectCreateFromFileAtPath(garbage.get(), err) == nullptr; }, 52002,
       "CascorEffectCreateFromFileAtPath",
       "unable to create Cascor tree from data: data is not a well-formed XML property list",
       "CascorEffectCreateFromFileAtPath: unable to create Cascor tree from data\n"},
      {"EmptyData", [](KRError* err) { return CascorEffectCreateFromSerializedData(nullptr, 0, err) == nullptr; },
       52101, "CascorEffectCreateFromSerializedData", "data is empty", nullptr},
      {"DataWithoutDocument",
       [](KRError* err) { return CascorEffectCreateFromSerializedData("junk", 4, err) == nullptr; }, 52002,
       "CascorEffectCreateFromSerializedData",
       "unable to create Cascor tree from data: data is not a well-formed XML property list", nullptr},
      {"SerializeWithoutCountPointer",
       [=](KRError* err) {
         // The output pointer must stay null on failure, so a caller has nothing to free.
         return withEffect([&](CascorEffectRef e) {
           void* bytes = nullptr;
           return !CascorEffectSerialize(e, &bytes, nullptr, err) && bytes == nullptr;
         });
       },
       52109, "CascorEffectSerialize", "output pointers are null", nullptr},
      {"WriteWithEmptyPath",
       [=](KRError* err) {
         return withEffect([&](CascorEffectRef e) { return !CascorEffectWriteToFileAtPath(e, KRUTF16String{0, nullptr}, err); });
       },
       53001, "CascorEffectWriteToFileAtPath", "path is empty", nullptr},
      {"WriteIntoMissingFolder",
       [=](KRError* err) {
         return withEffect([&](CascorEffectRef e) { return !CascorEffectWriteToFileAtPath(e, missing.get(), err); });
       },
       53020, "CascorEffectWriteToFileAtPath",
       "couldn't write to file (operating system write failed): cannot write '/nonexistent/folder/effect.cascor': "
       "cannot make a temporary file in its folder: No such file or directory",
       nullptr},
      {"WriteOntoDevice",
       [=](KRError* err) {
         static UTF16Path device("/dev/null");
         return withEffect([&](CascorEffectRef e) { return !CascorEffectWriteToFileAtPath(e, device.get(), err); });
       },
       53020, "CascorEffectWriteToFileAtPath",
       "couldn't write to file (operating system write failed): cannot write '/dev/null': it is a device", nullptr},
      {"PropertiesWithoutRootNode",
       [](KRError* err) {
         // The JSON is valid, so the failure comes from the missing root node and not from
         // parsing. The map stays the caller's and is destroyed after the call.
         KRMapRef map = KRMapCreateFromJSON("{\"name\": \"x\"}");
         bool failed = CascorEffectCreateFromProperties(map, err) == nullptr;
         KRMapDestroy(map);
         return failed;
       },
       52011, "CascorEffectCreateFromProperties",
       "Error creating effect from properties: Error Domain=CascorErrorDomain Code=132401 \"Plist does not specify "
       "a root node or its class\"",
       "CascorEffectCreateFromProperties: Error creating effect from properties: Error Domain=CascorErrorDomain "
       "Code=132401 \"Plist does not specify a root node or its class\"\n"},
      {"RenderWithoutEffect",
       [](KRError* err) {
         CascorRendererRef r = CascorRendererCreate();
         // Effect and surface are both missing here, and the error names the effect, so the effect
         // is checked first.
         bool failed = !CascorRendererRenderEffectWithInputArrays(r, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                                                  0, err);
         CascorRendererRelease(r);
         return failed;
       },
       53001, "CascorRendererRenderEffectWithInputArrays", "no effect given", nullptr},
      {"RenderWithoutSurface",
       [=](KRError* err) {
         return withEffect([&](CascorEffectRef e) {
           CascorRendererRef r = CascorRendererCreate();
           // With a real effect the check moves on to the surface, and the code changes from 53001
           // to 53002.
           bool failed =
               !CascorRendererRenderEffectWithInputArrays(r, e, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, err);
           CascorRendererRelease(r);
           return failed;
         });
       },
       53002, "CascorRendererRenderEffectWithInputArrays", "no dst surface given", nullptr},
  };
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, CascorCFailure, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CascorC, DocumentRoundTripThroughFileAndBytes) {
  CascorEffectRef e = CascorEffectCreateDefault();
  // A name that a default effect wouldn't carry shows that the loaded tree really came from the
  // file.
  CascorEffectGetNativeObj(e)->setName("round trip");
  UTF16Path path(tempPath("roundtrip.cascor"));
  Record record;
  ASSERT_TRUE(CascorEffectWriteToFileAtPath(e, path.get(), &record)) << record.description();
  CascorEffectRef loaded = CascorEffectCreateFromFileAtPath(path.get(), &record);
  ASSERT_NE(loaded, nullptr) << record.description();
  EXPECT_EQ(CascorEffectGetNativeObj(loaded)->name(), "round trip");

  void* bytes = nullptr;
  uint64_t length = 0;
  ASSERT_TRUE(CascorEffectSerialize(e, &bytes, &length, &record));
  EXPECT_GT(length, 100u);
  CascorEffectRef fromBytes = CascorEffectCreateFromSerializedData(bytes, length, &record);
  ASSERT_NE(fromBytes, nullptr);
  EXPECT_EQ(CascorEffectGetNativeObj(fromBytes)->allNodes().size(), 1u);
  // The serialized bytes belong to the caller and are freed with kr_free once they have been read
  // back.
  kr_free(bytes);
  CascorEffectRelease(fromBytes);
  CascorEffectRelease(loaded);
  CascorEffectRelease(e);
}

// A chain of 2,000 operator nodes saves and loads through the file and the
// bytes, and gives the same program again.
TEST(CascorC, LargeDocumentRoundTrip) {
  CascorEffectRef e = CascorEffectCreateDefault();
  FluxelTree& tree = *CascorEffectGetNativeObj(e);
  FluxelNode* previous = tree.allNodes()[0].get();
  // The count starts at 1 because the default tree already has one node; 1,999 more make 2,000.
  // Odd steps add Invert and even ones Exposure, so neighbours differ and a changed order would
  // alter the program.
  for (int i = 1; i < 2000; ++i) {
    FluxelNode* node = addNode(tree, i % 2 ? "Invert" : "Exposure");
    ASSERT_TRUE(node);
    node->connectInputAtIndexToNodeOutputIndex(0, previous, 0);
    previous = node;
  }
  // The tree's input takes the end of the chain, and the tree is told of the changes once, not
  // 2,000 times.
  tree.connectInputAtIndexToNodeOutputIndex(0, previous, 0);
  tree.connectionsWereModified();
  // Taken before saving, as the text that the tree loaded from the file must reproduce exactly.
  const std::string program = tree.arbFragProgRepresentation();

  UTF16Path path(tempPath("large.cascor"));
  Record record;
  ASSERT_TRUE(CascorEffectWriteToFileAtPath(e, path.get(), &record)) << record.description();
  CascorEffectRef loaded = CascorEffectCreateFromFileAtPath(path.get(), &record);
  ASSERT_NE(loaded, nullptr) << record.description();
  EXPECT_EQ(CascorEffectGetNativeObj(loaded)->allNodes().size(), 2000u);
  EXPECT_EQ(CascorEffectGetNativeObj(loaded)->arbFragProgRepresentation(), program);

  void* bytes = nullptr;
  uint64_t length = 0;
  ASSERT_TRUE(CascorEffectSerialize(e, &bytes, &length, &record)) << record.description();
  CascorEffectRef fromBytes = CascorEffectCreateFromSerializedData(bytes, length, &record);
  ASSERT_NE(fromBytes, nullptr) << record.description();
  EXPECT_EQ(CascorEffectGetNativeObj(fromBytes)->allNodes().size(), 2000u);
  kr_free(bytes);
  CascorEffectRelease(fromBytes);
  CascorEffectRelease(loaded);
  CascorEffectRelease(e);
}

TEST(CascorC, BoolPropertiesMatchOnTheKnownPrefix) {
  CascorEffectRef e = CascorEffectCreateDefault();
  // 7 is neither true nor false, so it shows whether the call wrote to the value at all.
  KRBool value = 7;
  EXPECT_TRUE(CascorEffectGetBoolProperty(e, "isPixelIndependent", &value));
  EXPECT_EQ(value, 1);
  value = 7;
  // A longer key matches if it begins with a known name. The reverse doesn't hold: "isPixel" below
  // is only a part of the name and is refused.
  EXPECT_TRUE(CascorEffectGetBoolProperty(e, "isPixelIndependentAndMore", &value));
  EXPECT_EQ(value, 1);
  // The value still holds 1 from the call above, so reading 0 proves that it was written.
  EXPECT_TRUE(CascorEffectGetBoolProperty(e, "canBeRepresentedAsClosure", &value));
  EXPECT_EQ(value, 0) << "a tree that reads an image is no closure";
  value = 7;
  EXPECT_FALSE(CascorEffectGetBoolProperty(e, "isPixel", &value));
  EXPECT_FALSE(CascorEffectGetBoolProperty(e, "somethingElse", &value));
  // Both refused keys left the value untouched.
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(CascorEffectGetBoolProperty(e, "isPixelIndependent", nullptr));
  EXPECT_FALSE(CascorEffectGetBoolProperty(e, nullptr, &value));
  EXPECT_FALSE(CascorEffectGetBoolProperty(nullptr, "isPixelIndependent", &value));
  CascorEffectRelease(e);
}

TEST(CascorC, ShaderOfTheDefaultEffect) {
  CascorEffectRef e = CascorEffectCreateDefault();
  Record record;
  KRShaderRef shader = CascorEffectCreateShader(e, &record);
  EXPECT_NE(shader, nullptr) << record.description();
  // The record stays zeroed on success, so a host can tell the outcome from the code alone.
  EXPECT_EQ(record.err.code, 0);
  KRShaderRelease(shader);
  CascorEffectRelease(e);
}

TEST(CascorC, MapFromJSON) {
  KRMapRef map = KRMapCreateFromJSON("[1, 2, 3]");
  ASSERT_NE(map, nullptr);
  const foundation::Dictionary* dict = kiron::mapDictionary(map);
  // A map needs keys, so a top-level array becomes the single entry "0", with its three elements
  // inside.
  ASSERT_EQ(dict->size(), 1u);
  ASSERT_TRUE((*dict)["0"].isArray());
  EXPECT_EQ((*dict)["0"].array().size(), 3u);
  KRMapDestroy(map);

  foundation::LogCapture log;
  EXPECT_EQ(KRMapCreateFromJSON("{not json"), nullptr);
  EXPECT_TRUE(log.contains("** KRMapCreateFromJSON: could not parse: error "));
  EXPECT_EQ(KRMapCreateFromJSON(nullptr), nullptr);
}

TEST(CascorC, PropertiesBuildAChain) {
  KRMapRef map = KRMapCreateFromJSON(
      "{\"rootNode\": {\"nodeClass\": \"Invert\", \"name\": \"inverted\", "
      "\"paramValues\": [{\"name\": \"Effect opacity\", \"floatValue\": 0.5}]}}");
  Record record;
  CascorEffectRef e = CascorEffectCreateFromProperties(map, &record);
  // The map is destroyed before the effect is looked at, so the effect can't depend on it.
  KRMapDestroy(map);
  ASSERT_NE(e, nullptr) << record.description();
  EXPECT_EQ(record.err.code, 0);
  FluxelTree* tree = CascorEffectGetNativeObj(e);
  // The tree takes the name of its root node.
  EXPECT_EQ(tree->name(), "inverted");
  // The default tree's one node plus the Invert node.
  EXPECT_EQ(tree->allNodes().size(), 2u);
  CascorEffectRelease(e);
}

}  // namespace

namespace {

// The wraps of a host context that two threads setting up at once make, in a
// fresh child process (the wrap is once per process). The context is
// incomplete, so every wrap made is logged by the imaging layer and none is used.
[[noreturn]] void setUpFromTwoThreadsAndExitWithTheWrapCount() {
  foundation::LogCapture log;
  KRNativeGLContext incomplete{nullptr, nullptr, "host"};
  // Both threads wait here until the other has arrived, so the two set-up calls start as close
  // together as possible.
  std::latch start(2);
  auto setUp = [&] {
    start.arrive_and_wait();
    CascorSetupRenderEnvWithNativeObject(&incomplete);
  };
  std::thread first(setUp), second(setUp);
  // Both calls must have finished before the log is counted.
  first.join();
  second.join();
  int wraps = 0;
  for (const std::string& line : log.lines())
    wraps += line.find("KRPlatformSetSharedOVGLContext: incomplete native context") != std::string::npos ? 1 : 0;
  // The count travels to the parent as the exit status: 1 for a single wrap, 2 if both threads got
  // through. _Exit skips destructors and exit handlers, which could change the status or hang.
  std::_Exit(wraps);
}

// gtest runs suites whose names end in DeathTest ahead of the others, so a forked child doesn't
// inherit set-up done by them.
TEST(CascorCDeathTest, TwoHostThreadsSettingUpAtOnceWrapTheContextOnce) {
  // A race may show only now and then, so it gets 50 tries, each in a new child. The empty pattern
  // accepts any error output.
  for (int round = 0; round < 50; ++round)
    EXPECT_EXIT(setUpFromTwoThreadsAndExitWithTheWrapCount(), ::testing::ExitedWithCode(1), "") << "round " << round;
}

}  // namespace
