// Timings of the scriptable node, as medians of repeated runs in one process:
//   1. copying a node with 10 KB of scripts and a `this` of 100 properties
//      against making a fresh node of the same class with the same scripts
//      (target: at most 1.5x);
//   2. a button press (control action -> onParamAction -> revision and
//      notification) against a bridged call with the canonical arguments
//      (env object, a parameter array of 10, an event object) (target: at most 50x).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/FluxelTree.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThreadDispatcher.h"
#include "scripting/FluxelScriptControl.h"
#include "scripting/FluxelScriptControlContainer.h"
#include "scripting/FluxelScriptableBufNode.h"

using Clock = std::chrono::steady_clock;
using foundation::Array;
using foundation::Dictionary;
using foundation::Ref;
using foundation::Value;

namespace {

// A node class whose scripts all reach the sandbox: a key the base class turns down is compiled
// there directly, so the benchmark can call it by name.
class BenchNode : public FluxelScriptableBufNode {
 public:
  using FluxelScriptableBufNode::FluxelScriptableBufNode;
  static const FluxelNodeClass& classDescriptor() {
    // Built on the first call and kept for the whole process, so every node of this class shares
    // one descriptor.
    static const FluxelNodeClass k = FluxelNodeClass::describe<BenchNode>(
        "BenchNode", &FluxelScriptableBufNode::classDescriptor(), {}, nullptr);
    return k;
  }
  const FluxelNodeClass& nodeClass() const override { return classDescriptor(); }
  std::vector<std::string> defaultOrderForScriptKeys() const override {
    return {kFluxelScriptKey_NodeConstructor, kFluxelScriptKey_NodeParamsJSONDef, kFluxelScriptKey_OnParameterAction,
            kFluxelScriptKey_OnMouseDrag};
  }
  // The base class gets the first try; only when it returns false is the text put into the sandbox
  // under the argument names for that key. Absent text becomes an empty script, and the result is
  // true either way.
  bool setScriptForKey(const std::optional<std::string>& text, const std::string& key) override {
    if (FluxelScriptableBufNode::setScriptForKey(text, key)) return true;
    sandbox().setScriptForKeyParameterNames(text.value_or(""), key, argumentNamesForFunctionWithScriptKey(key));
    return true;
  }
};

// Each sample is the mean of `inner` calls, which evens out clock granularity. Both counts must be
// positive; with 9 repeats the median is sorted sample 4, and an even count would take the upper
// of the middle two.
double medianMicros(int repeats, int inner, const std::function<void()>& work) {
  std::vector<double> samples;
  for (int r = 0; r < repeats; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < inner; ++i) work();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / inner);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

Dictionary benchScripts() {
  // Gives `this` the properties p0 to p99, with values from 0 to 49.5.
  std::string constructor = "for (var i = 0; i < 100; i++) this['p' + i] = i * 0.5;\n";
  std::string filler;
  while (filler.size() < 10000) filler += "  var unused_" + std::to_string(filler.size()) + " = Math.sqrt(2) * 3;\n";
  // The button has to stay second in this list, because main fetches its control from parameter
  // index 1.
  return {{"__constructor", Value(constructor)},
          {"__json_nodeParams", Value("[{\"type\": \"float\"}, {\"type\": \"button\"}, {\"type\": \"float\"}, "
                                      "{\"type\": \"float\"}, {\"type\": \"float\"}, {\"type\": \"float\"}, "
                                      "{\"type\": \"float\"}, {\"type\": \"float\"}, {\"type\": \"float\"}]")},
          {"onParamAction", Value("if (false) {\n" + filler + "}\nthis.p1 = activatedParam;")},
          {"onMouseDrag", Value("return params.length + event.x;")}};
}

}  // namespace

int main() {
  foundation::setLogSink([](const std::string&) {});
  foundation::runIdleWork();
  const Dictionary scripts = benchScripts();
  auto makeFresh = [&] {
    auto node = FluxelNode::makeWithDesignatedInit<BenchNode>("Bench", kFluxelNodeType_ImageGenerator);
    node->installScriptsAndAssets(scripts, nullptr);
    return node;
  };
  auto source = makeFresh();

  for (int round = 0; round < 3; ++round) {
    // The new node is dropped at once, so its teardown is timed along with its creation.
    double fresh = medianMicros(9, 20, [&] { makeFresh(); });
    double copy = medianMicros(9, 20, [&] { source->copy(); });
    std::printf("copy %.1f us, fresh node %.1f us: ratio %.2f (target <= 1.5)\n", copy, fresh, copy / fresh);
  }

  Ref<FluxelTree> tree = FluxelTree::create();
  tree->addNode(source.get());
  auto* button = dynamic_cast<FluxelScriptControlContainer*>(source->parameters()[1]->customView())->firstControl();
  // With ten parameters and x at 1, onMouseDrag returns 10 + 1 = 11.
  Array params(10, Value(0.5));
  Array canonical{Value(Dictionary{}), Value(params), Value(Dictionary{{"x", Value(1.0)}})};
  for (int round = 0; round < 3; ++round) {
    double press = medianMicros(9, 200, [&] {
      source->scriptOwnedParamButtonAction(button);
      // Running the queue inside the timed body charges each press with the work it deferred, and
      // keeps that work from piling up over the 1800 presses of a round.
      foundation::runIdleWork();
    });
    double call = medianMicros(9, 200, [&] {
      Value result;
      source->sandbox().executeScriptForKeyWithParametersResultPtr("onMouseDrag", canonical, &result);
    });
    std::printf("button press %.2f us, bridged call %.2f us: ratio %.1f (target <= 50)\n", press, call, press / call);
  }
  // Takes the node out while both objects are alive; at return, `tree` is destroyed before
  // `source`.
  tree->deleteNode(source.get());
  return 0;
}
