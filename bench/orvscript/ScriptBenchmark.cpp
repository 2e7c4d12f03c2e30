// Timings of the script sandbox, as medians of repeated runs in one process:
//   1. a bridged call with the canonical arguments (env object, a parameter
//      array of 10, an event object) against a raw duktape call of a compiled
//      3-argument function (target: at most 40x);
//   2. a new sandbox with its script objects, scripts compiled and `this`
//      constructed, against a bare heap compiling and running the same 13 KB
//      of script (target: at most 1.15x); bytes per heap;
//   3. how long each runaway script runs under a 200 ms limit (target: within
//      1.5x of the limit, the join loop excepted).
#include <duktape.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/orvkit/OVJSBridge_Color.h"
#include "platform/orvkit/OVJSBridge_JSON.h"
#include "platform/orvkit/OVJSBridge_System.h"
#include "platform/orvscript/OVJSContainer.h"
#include "platform/orvscript/OVJSLimits.h"

using Clock = std::chrono::steady_clock;
using foundation::Value;

namespace {

double medianOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Median seconds per call of `work` (run `inner` times per sample).
double timePerCall(int samples, int inner, const std::function<void()>& work) {
  std::vector<double> times;
  for (int s = 0; s < samples; ++s) {
    auto start = Clock::now();
    for (int i = 0; i < inner; ++i) work();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count() / inner);
  }
  return medianOf(times);
}

// About 13 KB of ES5: helper functions and a constructor body, as node scripts are.
std::string thirteenKilobytesOfScript() {
  std::string text;
  for (int i = 0; text.size() < 13 * 1024; ++i)
    text += foundation::format(
        "function helper%d(a, b, c) { var s = 0; for (var k = 0; k < 3; ++k) { s += a * k + b - c; }\n"
        "  return { index: %d, value: s, label: 'helper %d', list: [a, b, c] }; }\n",
        i, i, i);
  return text;
}

// An event object as the on-screen controls hand one over.
class EventBridge : public orvscript::OVJSBridgeObject {
 public:
  using OVJSBridgeObject::OVJSBridgeObject;
  std::string constructorName() const override { return "<CascorEvent>"; }
  std::vector<std::string> objectPropertyNames() const override { return {"x", "y", "button"}; }

 protected:
  orvscript::OVJSResult propertyValue(const std::string& name) override {
    return Value(name == "x" ? 10.0 : name == "y" ? 20.0 : 1.0);
  }
};

class Owner : public foundation::Object, public orvkit::OVJSSystemBridgeOwner {
 public:
  void jsSystemCallForBridgePrintTraceString(orvkit::OVJSBridge_System*, const std::string&) override {}
  std::optional<foundation::Data> jsSystemCallForBridgeShouldLoadDataFromPathError(
      orvkit::OVJSBridge_System*, const std::string&, foundation::Ref<foundation::Error>*) override {
    return std::nullopt;
  }
};

void setUpSandbox(orvscript::OVJSContainer& container, Owner& owner) {
  orvscript::OVJSInterpreter& interpreter = container.interpreter();
  interpreter.setGlobalVariableForKeyOptions(
      Value(foundation::Ref<orvkit::OVJSBridge_System>::adopt(new orvkit::OVJSBridge_System(interpreter, &owner))),
      "sys", orvscript::OVJSInterpreter::kGlobalReadOnly);
  interpreter.setGlobalVariableForKeyOptions(
      Value(foundation::Ref<orvkit::OVJSBridge_JSON>::adopt(new orvkit::OVJSBridge_JSON(interpreter, nullptr))),
      "JSON", orvscript::OVJSInterpreter::kGlobalReadOnly);
  interpreter.loadBridgeClass(orvkit::OVJSBridge_Color::bridgeClass());
}

void benchCalls() {
  duk_context* raw = duk_create_heap_default();
  duk_eval_string_noresult(raw, "function f(a, b, c) { return a + b.length + c; }");
  double rawCall = timePerCall(15, 20000, [&] {
    duk_get_global_string(raw, "f");
    duk_push_number(raw, 1);
    duk_push_string(raw, "abc");
    duk_push_number(raw, 2);
    duk_pcall(raw, 3);
    duk_pop(raw);
  });
  duk_destroy_heap(raw);

  Owner owner;
  orvscript::OVJSContainer container("bench");
  setUpSandbox(container, owner);
  container.setConstructorScript("this.count = 0;");
  container.construct();
  container.setScriptForKeyParameterNames("this.count++; return params[1] + event.x + env.scale;", "onMouseDrag",
                                          {"env", "params", "event"});
  foundation::Dictionary env{{"scale", 1.0}, {"time", 0.0}, {"width", 640}, {"height", 480}};
  foundation::Array params{Value()};
  for (int i = 1; i < 10; ++i) params.push_back(Value(i * 0.5));
  auto event = foundation::Ref<EventBridge>::adopt(new EventBridge(container.jsContextRef(), nullptr));
  foundation::Array arguments{Value(env), Value(params), Value(event)};
  Value result;
  double bridged = timePerCall(15, 5000, [&] {
    container.executeScriptForKeyWithParametersResultPtr("onMouseDrag", arguments, &result);
  });
  event->invalidate();
  std::printf("bridged call (env, 10 parameters, event): %.2f us; raw duktape 3-argument call: %.3f us; "
              "ratio %.1fx (target <= 40x)\n",
              bridged * 1e6, rawCall * 1e6, bridged / rawCall);
}

void benchSetUp() {
  std::string script = thirteenKilobytesOfScript();
  Owner owner;
  size_t bytes = 0;
  auto bareRun = [&] {
    duk_context* heap = duk_create_heap_default();
    duk_eval_lstring_noresult(heap, script.data(), script.size());
    duk_destroy_heap(heap);
  };
  auto sandboxRun = [&] {
    orvscript::OVJSContainer container("setup");
    setUpSandbox(container, owner);
    container.setConstructorScript(script + "this.ready = true;");
    container.construct();
    bytes = container.interpreter().bytesInUse();
  };
  // Samples of the two alternate, so that the shared machine's drift hits both alike.
  std::vector<double> bareTimes, sandboxTimes;
  for (int s = 0; s < 41; ++s) {
    bareTimes.push_back(timePerCall(1, 10, bareRun));
    sandboxTimes.push_back(timePerCall(1, 10, sandboxRun));
  }
  double bare = medianOf(bareTimes), sandbox = medianOf(sandboxTimes);
  orvscript::OVJSInterpreter empty;
  std::printf("new sandbox with script objects, 13 KB compiled, this constructed: %.2f ms; bare heap compiling and "
              "running the same: %.2f ms; ratio %.2fx (target <= 1.15x); bytes per heap: %zu (empty sandbox %zu)\n",
              sandbox * 1e3, bare * 1e3, sandbox / bare, bytes, empty.bytesInUse());
}

void benchDeadlines() {
  orvscript::OVJSLimits::setTimeLimitMs(200);
  const std::pair<const char*, const char*> runaways[] = {
      {"endless loop", "for(;;){}"},
      {"catch and retry", "for(;;){ try { for(;;){} } catch (e) {} }"},
      {"slow native call in a loop", "for (var i = 0; i < 2000; ++i) { new Array(100001).join('x'); }"},
      {"catastrophic regexp", "return /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaa');"},
  };
  for (const auto& [label, body] : runaways) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
      orvscript::OVJSContainer container("deadline");
      container.setScriptForKeyParameterNames(body, "run", {});
      auto start = Clock::now();
      container.executeScriptForKeyWithParametersResultPtr("run", {}, nullptr);
      times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    double median = medianOf(times);
    std::printf("%-28s stopped after %6.1f ms (%.2fx the 200 ms limit)\n", label, median * 1e3, median / 0.2);
  }
}

}  // namespace

int main() {
  benchCalls();
  benchSetUp();
  benchDeadlines();
  return 0;
}
