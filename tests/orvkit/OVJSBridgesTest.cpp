// The framework's script objects: sys, JSON, Color and ByteBuffer.
#include <gtest/gtest.h>

#include "platform/orvkit/OVJSBridge_ByteBuffer.h"
#include "platform/orvkit/OVJSBridge_Color.h"
#include "platform/orvkit/OVJSBridge_JSON.h"
#include "platform/orvkit/OVJSBridge_System.h"
#include "platform/orvscript/OVJSContainer.h"

using namespace orvkit;
using foundation::Value;

namespace {

// A sandbox owner that records traces and lends one file.
class Owner : public foundation::Object, public OVJSSystemBridgeOwner {
 public:
  // Numbers arrive here as text as well: sys.trace(42) is recorded as "42".
  void jsSystemCallForBridgePrintTraceString(OVJSBridge_System*, const std::string& text) override {
    traces.push_back(text);
  }
  // The byte 0xFF can't occur in UTF-8, so the one file shows the difference between reading raw
  // bytes and reading text. For other paths the error is set before the empty return, and its
  // message is what a script then finds in sys.lastError.
  std::optional<foundation::Data> jsSystemCallForBridgeShouldLoadDataFromPathError(
      OVJSBridge_System*, const std::string& path, foundation::Ref<foundation::Error>* outError) override {
    if (path == "asset.txt") return foundation::Data{'h', 'i', 0xFF, '!'};
    foundation::setError(outError, foundation::Error::cascor(132000, "no such file: " + path));
    return std::nullopt;
  }
  std::vector<std::string> traces;
};

// Each test gets a fresh container with the two globals installed and the two classes loaded, so
// variables and traces don't leak from one test to the next.
class BridgesTest : public ::testing::Test {
 protected:
  BridgesTest() : container_("bridges") {
    orvscript::OVJSInterpreter& interpreter = container_.interpreter();
    auto sys = foundation::Ref<OVJSBridge_System>::adopt(new OVJSBridge_System(interpreter, &owner_));
    auto json = foundation::Ref<OVJSBridge_JSON>::adopt(new OVJSBridge_JSON(interpreter, nullptr));
    // The read-only option is what SysAndJSONStayInPlace relies on.
    interpreter.setGlobalVariableForKeyOptions(Value(sys), "sys", orvscript::OVJSInterpreter::kGlobalReadOnly);
    interpreter.setGlobalVariableForKeyOptions(Value(json), "JSON", orvscript::OVJSInterpreter::kGlobalReadOnly);
    interpreter.loadBridgeClass(OVJSBridge_Color::bridgeClass());
    interpreter.loadBridgeClass(OVJSBridge_ByteBuffer::bridgeClass());
  }
  // Stores the body as a function under the key "probe", which is why the texts can use return,
  // then executes it. If either step fails, the && skips the rest, the container's last error is
  // reported as a non-fatal failure, and the caller gets a null Value to compare.
  Value run(const std::string& body) {
    Value result;
    bool ok = container_.setScriptForKeyParameterNames(body, "probe", {}) &&
              container_.executeScriptForKeyWithParametersResultPtr("probe", {}, &result);
    if (!ok) {
      foundation::Ref<foundation::Error> error = container_.popLastError();
      ADD_FAILURE() << body << ": " << (error ? error->localizedDescription() : "no error");
    }
    return result;
  }
  // Declared before container_ so that it is destroyed after it: the sys bridge was given the
  // plain address of this owner.
  Owner owner_;
  orvscript::OVJSContainer container_;
};

TEST_F(BridgesTest, SysTracesAndLoadsThroughItsOwner) {
  run("sys.trace('hello'); sys.trace(42);");
  EXPECT_EQ(owner_.traces, (std::vector<std::string>{"hello", "42"}));
  // The file has four bytes, so index 9 gives null instead of throwing. Byte 0 is 'h', 104. In the
  // text, 0xFF becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(run("var b = sys.loadData('asset.txt'); return [b.length, b.byteAt(0), b.byteAt(9), b.text];"),
            Value(foundation::Array{4.0, 104.0, nullptr, "hi\xEF\xBF\xBD!"}));
  // Array elements are evaluated from left to right, so the failing load has run before lastError
  // is read. The failure itself is a null result, not an exception.
  EXPECT_EQ(run("return [sys.loadData('../etc/passwd'), sys.lastError];"),
            Value(foundation::Array{nullptr, "no such file: ../etc/passwd"}));
}

TEST_F(BridgesTest, SysAndJSONStayInPlace) {
  // The deletes and assignments have no effect and don't throw, so the script reaches its return.
  // Had they worked, the types would be "number" and "undefined".
  EXPECT_EQ(run("delete sys; delete JSON; JSON = 1; sys = 2; return [typeof sys, typeof JSON.parse];"),
            Value(foundation::Array{"object", "function"}));
}

TEST_F(BridgesTest, JSONKeepsES5Semantics) {
  // Members that are undefined or functions are left out, while a null inside an array is kept.
  EXPECT_EQ(run("return JSON.stringify({a: [1, 'x', null], b: undefined, c: function () {}, d: 0.5});"),
            Value("{\"a\":[1,\"x\",null],\"d\":0.5}"));
  EXPECT_EQ(run("return JSON.stringify([1, 2], null, 2);"), Value("[\n  1,\n  2\n]"));
  EXPECT_EQ(run("return JSON.stringify({k: 1, s: 2}, ['k']);"), Value("{\"k\":1}"));
  // The reviver sees each key and changes just n: 2 * 10 = 20.
  EXPECT_EQ(run("return JSON.parse('{\"n\": 2, \"m\": [3]}', function (k, v) { return k === 'n' ? v * 10 : v; }).n;"),
            Value(20.0));
  EXPECT_EQ(run("try { JSON.parse('{'); } catch (e) { return e.name; }"), Value("SyntaxError"));
  // The result is the value undefined, not a string holding that word.
  EXPECT_EQ(run("return typeof JSON.stringify(undefined);"), Value("undefined"));
}

TEST_F(BridgesTest, ColorsAreMadeReadAndWritten) {
  // With three arguments alpha becomes 1. The write to c.b must be visible to the later read.
  EXPECT_EQ(run("var c = new Color(1, 0.5, 0.25); c.b = 0.75; return [c.r, c.g, c.b, c.a];"),
            Value(foundation::Array{1.0, 0.5, 0.75, 1.0}));
  EXPECT_EQ(run("var c = Color.fromString('#ff0000'); return [c.r, c.g, c.b, c.a, Color.fromString('nonsense')];"),
            Value(foundation::Array{1.0, 0.0, 0.0, 1.0, nullptr}));
  // The Value has to stay in scope while the plain pointer taken from it is used.
  Value made = run("return new Color(0, 0, 1, 0.5);");
  auto* color = made.asObject<OVJSBridge_Color>();
  ASSERT_TRUE(color);
  EXPECT_EQ(color->rgba().a, 0.5);
}

TEST_F(BridgesTest, EngineOnlyObjectsCannotBeMadeByScripts) {
  // The fixture has loaded the class, so the name exists; an unknown name would give a
  // ReferenceError instead.
  EXPECT_EQ(run("try { new ByteBuffer(); } catch (e) { return e.name; }"), Value("TypeError"));
}

TEST(ByteBufferText, InvalidBytesReadAsReplacementCharacters) {
  // C3 BC is a whole character and is kept. The next C3 lacks its second byte and becomes one
  // replacement, and the 'a' after it survives. The cut-off E2 82 gives two replacements, one for
  // each byte. The expected literal is split before "a" because a is a hex digit and would
  // otherwise extend the \xBD escape.
  EXPECT_EQ(OVJSBridge_ByteBuffer::textFromBytes({0xC3, 0xBC, 0xC3, 'a', 0xE2, 0x82}), "\xC3\xBC\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace

#include "platform/kiron/KRSurface.h"
#include "platform/kiron/KRPixelBuffer.h"
#include "platform/orvkit/OVJSBridge_KRShader.h"
#include "platform/orvkit/OVJSBridge_KRSurface.h"

namespace {

// The base constructor has already built the container, so the two extra classes are added to the
// same interpreter.
class GPUBridgesTest : public BridgesTest {
 protected:
  GPUBridgesTest() {
    container_.interpreter().loadBridgeClass(OVJSBridge_KRShader::bridgeClass());
    container_.interpreter().loadBridgeClass(OVJSBridge_KRSurface::bridgeClass());
  }
};

TEST_F(GPUBridgesTest, ShaderTextsAreBoundedAndCompileErrorsThrow) {
  // An array of n empty slots joined by spaces gives n - 1 spaces. With n = 65536 that is 65535,
  // plus 11 bytes of header line and 3 of END: 65549, over the bound.
  EXPECT_EQ(run("var text = '!!ARBfp1.0\\n' + new Array(" + std::to_string(OVJSBridge_KRShader::kMaximumProgramText) +
                ").join(' ') + 'END'; try { new KRShader(text); } catch (e) { return e.name + ': ' + e.message; }"),
            Value("TypeError: KRShader: the program text is longer than 65536 bytes"));
  // The rest of the message depends on the program compiler, so just the prefix is compared; rfind
  // from position 0 can match at the start alone.
  Value broken = run("try { new KRShader('!!ARBfp1.0\\nNOPE result.color;\\nEND'); } catch (e) { return e.message; }");
  ASSERT_TRUE(broken.isString());
  EXPECT_EQ(broken.string().rfind("KRShader: ", 0), 0u) << broken.string();
  // An index outside the parameter range is reported by false, not by an exception as in the
  // constructor.
  EXPECT_EQ(run("var s = new KRShader('!!ARBfp1.0\\nMOV result.color, program.local[0];\\nEND');"
                "return [s.setParameter(0, 1, 0, 0, 1), s.setParameter(999, 1, 0, 0, 1)];"),
            Value(foundation::Array{true, false}));
  EXPECT_EQ(run("try { new KRSurface(); } catch (e) { return e.name; }"), Value("TypeError"));
}

TEST_F(GPUBridgesTest, ASurfaceKeptPastItsRunThrows) {
  KRSurfaceRef surface = KRSurfaceCreate(4, 3, 1, nullptr);
  ASSERT_TRUE(surface);
  auto bridge = foundation::Ref<OVJSBridge_KRSurface>::adopt(
      new OVJSBridge_KRSurface(surface, container_.jsContextRef(), nullptr));
  // The test gives up its own reference here, so the width and height read below depend on the one
  // held by the bridge.
  KRSurfaceRelease(surface);
  ASSERT_TRUE(container_.setConstructorScript(" "));
  ASSERT_TRUE(container_.construct());
  Value size;
  // The script stores the surface and two objects obtained from it on this, where the later probe
  // scripts of the same container find them.
  ASSERT_TRUE(container_.setScriptForKeyParameterNames(
      "this.kept = s; this.context = s.drawingContext; this.texture = s.texture; s.clear(new Color(1, 0, 0, 1));"
      "return [s.width, s.height, s.texture.width];", "render", {"s"}));
  ASSERT_TRUE(container_.executeScriptForKeyWithParametersResultPtr("render", {Value(bridge)}, &size));
  EXPECT_EQ(size, Value(foundation::Array{4.0, 3.0, 4.0}));
  bridge->invalidate();  // the run ended
  // Invalidating the surface bridge must also reach the drawing context and the texture taken from
  // it. A use that doesn't throw returns 'used' and fails the comparison.
  for (const char* use : {"this.kept.width", "this.kept.clear()", "this.context.drawQuad()", "this.texture.width"})
    EXPECT_EQ(run(std::string("try { ") + use + "; return 'used'; } catch (e) { return e.message; }"),
              Value("object is no longer valid"))
        << use;
  EXPECT_FALSE(bridge->krSurface());
}

}  // namespace
