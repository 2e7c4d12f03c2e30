// Sandboxes: globals, compiled keys, `this`, error lines, values and bridge objects.
#include <gtest/gtest.h>

#include "platform/orvscript/OVJSBridgeObject.h"
#include "platform/orvscript/OVJSContainer.h"

using namespace orvscript;
using foundation::Value;

namespace {

// Scripts go in as text and come back as foundation values: run compiles a body under the key
// "probe", executes it and returns the converted result. A failure in either step is popped from
// the container and reported as a test failure, and the caller then gets a default Value. Tests
// that expect an error call the container directly and pop the error themselves. Tests own their
// containers, so globals and the constructed `this` do not pass from one test to the next, while
// repeated run calls on one container replace the script but share its globals.
Value run(OVJSContainer& container, const std::string& body, const foundation::Array& arguments = {},
          const std::vector<std::string>& names = {}) {
  Value result;
  // The && matters: a body that does not compile is not executed, so the error popped below
  // belongs to the step that failed.
  bool ok = container.setScriptForKeyParameterNames(body, "probe", names) &&
            container.executeScriptForKeyWithParametersResultPtr("probe", arguments, &result);
  if (!ok) {
    foundation::Ref<foundation::Error> error = container.popLastError();
    // ADD_FAILURE does not stop the test, so the remaining probes in the caller still run and
    // report.
    ADD_FAILURE() << body << ": " << (error ? error->localizedDescription() : "no error");
  }
  return result;
}

// typeof gives "undefined" for an undeclared name instead of throwing, so each name can be probed
// without a try block.
TEST(Sandbox, GlobalsThatReachOutsideAreAbsent) {
  OVJSContainer container("globals");
  for (const char* name : {"require", "print", "alert", "Duktape", "process", "console", "XMLHttpRequest",
                           "module", "exports"})
    EXPECT_EQ(run(container, std::string("return typeof ") + name + ";"), Value("undefined")) << name;
}

// In non-strict code a refused delete or assignment fails silently, so the scripts run on and can
// report what is left of the global.
TEST(Sandbox, ReadOnlyGlobalsCannotBeDeletedOrReplaced) {
  OVJSContainer container("readonly");
  OVJSInterpreter& interpreter = container.interpreter();
  ASSERT_TRUE(interpreter.setGlobalVariableForKeyOptions(Value(foundation::Dictionary{{"k", 1}}), "sys",
                                                         OVJSInterpreter::kGlobalReadOnly));
  // If the delete or the assignment had worked, typeof would give "undefined" or "number" instead
  // of "object".
  EXPECT_EQ(run(container, "delete sys; sys = 1; return typeof sys;"), Value("object"));
  EXPECT_EQ(run(container, "var removed = delete sys; return [removed, typeof sys];"),
            Value(foundation::Array{false, "object"}));
  // With options 0 the same call makes an ordinary global that a script may delete, which shows
  // that the flag causes the protection above.
  ASSERT_TRUE(interpreter.setGlobalVariableForKeyOptions(Value(3), "free", 0));
  EXPECT_EQ(run(container, "delete free; return typeof free;"), Value("undefined"));
}

TEST(Sandbox, BuiltInJSONBehavesAsES5) {
  OVJSContainer container("json");
  EXPECT_EQ(run(container, "return JSON.stringify({a: [1, 'b', null, true], c: {d: 0.5}});"),
            Value("{\"a\":[1,\"b\",null,true],\"c\":{\"d\":0.5}}"));
  EXPECT_EQ(run(container, "return JSON.parse('{\"x\": [1, 2]}').x[1];"), Value(2.0));
  // If parse did not throw, the function would end without a return value and the comparison would
  // fail.
  EXPECT_EQ(run(container, "try { JSON.parse('{'); } catch (e) { return e.name; }"), Value("SyntaxError"));
}

// Duktape accepts const beside ES5, so the first script runs and multiplies each element by 4.
// Arrow functions must already be refused when the script is set, before anything runs.
TEST(Sandbox, ES5IsTheLanguage) {
  OVJSContainer container("es5");
  EXPECT_EQ(run(container, "const k = 4; return [1, 2, 3].map(function (x) { return x * k; }).join(',');"),
            Value("4,8,12"));
  EXPECT_FALSE(container.setScriptForKeyParameterNames("let x = () => 1;", "arrow", {}));
}

struct LineCase {
  const char* label;
  const char* body;
  // Selects the phase that must fail: false means setting the script fails, true means it compiles
  // and fails when executed.
  bool compiles;
  // Counted from 1 at the first line of the body as the test wrote it.
  int64_t line;
  const char* name;
};

// The rows cover both phases, each on the first line and on a later one, so a constant shift in
// line numbers would show up in all of them.
const LineCase kLines[] = {
    {"runtime error on line 3", "var a = 1;\nvar b = 2;\nundefinedFunction();", true, 3, "ReferenceError"},
    {"throw on line 1", "throw new Error('first');", true, 1, "Error"},
    {"syntax error on line 2", "var a = 1;\nvar = ;\nreturn a;", false, 2, "SyntaxError"},
    {"syntax error on line 1", "return (;", false, 1, "SyntaxError"},
};

class ErrorLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ErrorLineTest, PointsAtTheLineOfTheBody) {
  const LineCase& c = GetParam();
  OVJSContainer container("lines");
  // The script has two parameters here, and the reported line must still count from the body
  // alone.
  bool compiled = container.setScriptForKeyParameterNames(c.body, "key", {"env", "params"});
  EXPECT_EQ(compiled, c.compiles);
  if (compiled) {
    EXPECT_FALSE(container.executeScriptForKeyWithParametersResultPtr("key", {}, nullptr));
  }
  // Compile and runtime errors arrive through the same call with the same code; the name and line
  // in the error object tell them apart.
  foundation::Ref<foundation::Error> error = container.popLastError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 139100);
  const Value& object = error->userInfo()[OVJSKitErrorObjectKey];
  ASSERT_TRUE(object.isDictionary());
  EXPECT_EQ(object.dictionary()["line"].doubleValue(), c.line) << error->localizedDescription();
  EXPECT_EQ(object.dictionary()["name"], Value(c.name));
  // Popping removes the error, so a second pop must find nothing.
  EXPECT_FALSE(container.popLastError());
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorLineTest, ::testing::ValuesIn(kLines), [](const auto& info) {
  std::string name = info.param.label;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The constructor script sets scale to 10 on `this`, and the keyed script later reads it there.
// With a = 2 the first element is 10 * 2 = 20, b.name gives "n" and c[1] gives "two".
TEST(Container, KeysRunOnTheConstructedThisWithTheirArguments) {
  OVJSContainer container("this");
  ASSERT_TRUE(container.setConstructorScript("this.scale = 10;"));
  ASSERT_TRUE(container.construct());
  ASSERT_TRUE(container.setScriptForKeyParameterNames("return [this.scale * a, b.name, c[1]];", "f", {"a", "b", "c"}));
  Value result;
  ASSERT_TRUE(container.executeScriptForKeyWithParametersResultPtr(
      "f", {Value(2), Value(foundation::Dictionary{{"name", "n"}}), Value(foundation::Array{1, "two"})}, &result));
  EXPECT_EQ(result, Value(foundation::Array{20.0, "n", "two"}));
  foundation::Ref<OVJSValue> self = container.jsConstructedThis();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->valueForKey("scale"), std::optional<Value>(Value(10.0)));
  // The value comes first and the key second. The new property goes onto the live script object,
  // so allKeys below lists it after scale, in order of insertion.
  EXPECT_TRUE(self->setValueForKey(Value("x"), "label"));
  EXPECT_EQ(self->allKeys(), (std::vector<std::string>{"scale", "label"}));
}

// A constructor body without statements still yields a `this`. Executing an unknown key returns
// false, and removing the scripts drops the constructed `this` as well.
TEST(Container, AnEmptyConstructorStillMakesThis) {
  OVJSContainer container("empty");
  ASSERT_TRUE(container.setConstructorScript(" "));
  ASSERT_TRUE(container.construct());
  EXPECT_TRUE(container.jsConstructedThis());
  EXPECT_FALSE(container.executeScriptForKeyWithParametersResultPtr("missing", {}, nullptr));
  container.removeAllScripts();
  EXPECT_FALSE(container.jsConstructedThis());
}

// A parameter name has to be a plain name. This one would end the parameter list and begin another
// function if it were placed in source text, so setting the script fails and leaves an error to
// pop.
TEST(Container, BadArgumentNamesAreRefused) {
  OVJSContainer container("names");
  EXPECT_FALSE(container.setScriptForKeyParameterNames("return 1;", "k", {"a) { evil(); } function (b"}));
  EXPECT_TRUE(container.popLastError());
}

TEST(Container, FunctionsOfThisAreCalledThroughHandles) {
  OVJSContainer container("handles");
  ASSERT_TRUE(container.setConstructorScript("this.n = 3; this.twice = function (x) { return x * 2 * this.n; };"));
  ASSERT_TRUE(container.construct());
  // propertyForKey hands out a handle to the live function, which can be called later.
  foundation::Ref<OVJSValue> twice = container.jsConstructedThis()->propertyForKey("twice");
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->isFunction());
  Value result;
  // The result 5 * 2 * 3 = 30 needs `this` to be the constructed object; with another `this`, n
  // would be undefined and the product NaN.
  ASSERT_TRUE(container.callFunctionOnJSThisWithParametersResultPtr(*twice, {Value(5)}, &result));
  EXPECT_EQ(result, Value(30.0));
}

TEST(Values, HandlesDieWithTheirHeapAndCopyAcrossHeaps) {
  // The handle and the second container are declared outside the inner block because both must
  // outlive the heap that owns the array.
  foundation::Ref<OVJSValue> array;
  OVJSContainer other("other");
  {
    OVJSContainer container("owner");
    array = container.interpreter().emptyProtectedJSArray();
    ASSERT_TRUE(array->setValueForKey(Value("a"), "0"));
    // The copy belongs to the other heap and is made while the owner still lives.
    foundation::Ref<OVJSValue> copy = array->copyIntoJSContext(other.interpreter());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->value(), std::optional<Value>(Value(foundation::Array{"a"})));
    EXPECT_TRUE(array->isAlive());
  }
  // Leaving the block destroyed the owner. The handle then reports itself dead and answers with an
  // empty optional and an empty key list instead of touching the old heap.
  EXPECT_FALSE(array->isAlive());
  EXPECT_FALSE(array->value());
  EXPECT_TRUE(array->allKeys().empty());
}

// Here a.self points back to a. The conversion puts null at the repeated object, which keeps it
// from descending forever.
TEST(Values, CyclesConvertToNull) {
  OVJSContainer container("cycles");
  Value result = run(container, "var a = {name: 'a'}; a.self = a; return a;");
  ASSERT_TRUE(result.isDictionary());
  EXPECT_TRUE(result.dictionary()["self"].isNull());
}

// A bridge class for the tests: a counter with a writable "step".
class CounterBridge : public OVJSBridgeObject {
 public:
  using OVJSBridgeObject::OVJSBridgeObject;
  std::string constructorName() const override { return "Counter"; }
  std::vector<std::string> objectPropertyNames() const override { return {"value", "step"}; }
  // Only step may be written, so a script's assignment to value leaves the count as it was.
  bool canWriteProperty(const std::string& name) const override { return name == "step"; }
  std::vector<std::string> objectFunctionNames() const override { return {"add", "argumentCount"}; }
  double value = 0;
  double step = 1;

 protected:
  OVJSResult propertyValue(const std::string& name) override {
    if (name == "value") return Value(value);
    if (name == "step") return Value(step);
    return std::nullopt;
  }
  void setPropertyValue(const std::string& name, const Value& v) override {
    if (name == "step") step = v.doubleValue();
  }
  OVJSResult callFunction(const std::string& name, const foundation::Array& arguments) override {
    // Answered before the arguments are parsed, so values of any kind, undefined included, are
    // counted.
    if (name == "argumentCount") return Value(double(arguments.size()));
    // Stays 1 when add is called without an argument, so add() advances by one step.
    long times = 1;
    // An argument that does not parse leaves before the addition, so value is unchanged.
    if (!arguments.empty() && !parseLongFromArg(arguments[0], &times)) return std::nullopt;
    value += step * times;
    return Value(value);
  }
};

// With step 2 and the write to value ignored, add(1.4) counts as one step and gives 2, and add()
// gives 4. Counter.double(4) is 8, add('x') has no result and arrives as null in the array, and
// argumentCount sees two arguments.
TEST(Bridge, PropertiesFunctionsAndConstructors) {
  OVJSContainer container("bridge");
  OVJSInterpreter& interpreter = container.interpreter();
  OVJSBridgeClass counterClass;
  counterClass.constructorName = "Counter";
  counterClass.construct = [](OVJSInterpreter& in, const foundation::Array&) {
    return foundation::Ref<OVJSBridgeObject>::adopt(new CounterBridge(in.jsContextRef(), nullptr));
  };
  counterClass.staticFunctions["double"] = [](OVJSInterpreter&, const foundation::Array& a) -> OVJSResult {
    return Value(a.empty() ? 0.0 : a[0].doubleValue() * 2);
  };
  // The class must be loaded before a script names Counter.
  ASSERT_TRUE(interpreter.loadBridgeClass(counterClass));
  EXPECT_EQ(run(container, "var c = new Counter(); c.step = 2; c.value = 99; c.add(1.4); c.add(); "
                           "return [c.value, c.step, Counter.double(4), c.add('x'), c.argumentCount(1, undefined)];"),
            Value(foundation::Array{4.0, 2.0, 8.0, nullptr, 2.0}));
  // c was local to the finished script, so its counter is now garbage and is collected while the
  // interpreter is still alive.
  interpreter.garbageCollect();
}

TEST(Bridge, InvalidatedObjectsThrowAndReleaseTheirNative) {
  OVJSContainer container("invalid");
  auto counter = foundation::Ref<CounterBridge>::adopt(new CounterBridge(container.jsContextRef(), nullptr));
  // The global must exist before construct(), because the constructor script reads it.
  ASSERT_TRUE(container.interpreter().setGlobalVariableForKeyOptions(Value(counter), "counter", 0));
  ASSERT_TRUE(container.setConstructorScript("this.kept = counter;"));
  ASSERT_TRUE(container.construct());
  EXPECT_EQ(run(container, "return this.kept.add(3);"), Value(3.0));
  counter->invalidate();
  // The failure is an ordinary TypeError that a script can catch, and reading a property below
  // fails with the same message.
  EXPECT_EQ(run(container, "try { this.kept.add(1); } catch (e) { return e.name + ': ' + e.message; }"),
            Value("TypeError: object is no longer valid"));
  EXPECT_EQ(run(container, "try { return this.kept.value; } catch (e) { return e.message; }"),
            Value("object is no longer valid"));
  // Still 3 from the first add: the call after invalidate() did not reach the native function.
  EXPECT_EQ(counter->value, 3);
}

// A bridge passed as an argument and returned inside an array converts back to the same native
// pointer, not to a copy of its properties.
TEST(Bridge, ScriptObjectsComeBackAsTheirBridge) {
  OVJSContainer container("identity");
  auto counter = foundation::Ref<CounterBridge>::adopt(new CounterBridge(container.jsContextRef(), nullptr));
  Value result = run(container, "return [c, c === c];", {Value(counter)}, {"c"});
  ASSERT_TRUE(result.isArray());
  EXPECT_EQ(result.array()[0].asObject<CounterBridge>(), counter.get());
  EXPECT_EQ(result.array()[1], Value(true));
  EXPECT_EQ(OVJSInterpreter::OVJSInterpreterFromJSContextRef(container.jsContextRef()), &container.interpreter());
}

}  // namespace
