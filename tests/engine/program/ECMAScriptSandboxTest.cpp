// The ECMAScript dialect of small trees, run in the script sandbox, computes
// what the CPU closure evaluation of the same trees computes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <cmath>
#include <sstream>

#include "ProgramScenarios.h"
#include "engine/FluxelKRMultipassRender.h"
#include "engine/FluxelTree.h"
#include "platform/kiron/KRFPClosure.h"
#include "platform/orvkit/OVXRenderContext.h"
#include "platform/orvscript/OVJSContainer.h"

#include <duktape.h>

using namespace progtest;

namespace {

// Slider n is entry n - 1, and the pickers below follow the same rule. Some values are negative or
// above 1, so a clamp applied in just one of the two evaluations could show.
const double kSliders[8] = {0.8, -0.3, 1.5, 0.25, 2.0, -1.25, 0.6, 0.1};
const KRRGBA kPickers[4] = {{0.2, 0.4, 0.6, 0.8}, {1.0, -0.5, 0.25, 1.0}, {0.0, 2.0, 0.5, 0.3}, {0.9, 0.1, 0.7, 0.2}};

// The script with its "param NAME=program.local[i]c;" lines turned into the
// packed host values they stand for.
std::string runnable(const std::string& script, const std::array<std::array<double, 4>, 32>& locals) {
  std::istringstream in(script);
  std::string line, out;
  while (std::getline(in, line)) {
    size_t at = line.find("=program.local[");
    // For "param slide1=program.local[0]r;" the name runs from column 6 to the equals sign, the
    // index starts 15 characters further on, after "=program.local[", and the channel is the
    // letter behind the bracket. The output is "var slide1r = " with the red value of locals[0].
    if (line.rfind("param ", 0) == 0 && at != std::string::npos) {
      std::string name = line.substr(6, at - 6);
      int index = std::atoi(line.c_str() + at + 15);
      char channel = line[line.find(']', at) + 1];
      // A letter other than r, g or b is taken as alpha.
      int c = channel == 'r' ? 0 : channel == 'g' ? 1 : channel == 'b' ? 2 : 3;
      double value = index >= 0 && index < 32 ? locals[size_t(index)][size_t(c)] : 0.0;
      // std::to_string writes six decimals. The rounding this brings is far below the 1e-5 that
      // the comparison allows.
      out += "var " + name + channel + " = " + std::to_string(value) + ";\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// Runs the tree's script with the slider and picker values from above. The render engine packs
// those values into locals in the layout the script's param lines refer to, so both must come from
// the same tree.
std::array<double, 4> runInSandbox(FluxelTree& tree) {
  auto context = foundation::make<orvkit::OVXRenderContext>();
  for (int i = 0; i < 8; ++i) context->setDoubleValueForParameterNamed(kSliders[i], "Slider " + std::to_string(i + 1));
  for (int i = 0; i < 4; ++i) context->setRGBAValueForParameterNamed(kPickers[i], "Color Picker " + std::to_string(i + 1));
  std::array<std::array<double, 4>, 32> locals{};
  FluxelKRMultipassRender engine;
  engine.getShaderParamsArrayOutParamCountForTreeRenderContext(locals, tree, context.get());
  std::optional<std::string> script = tree.ecmaScriptRepresentation();
  EXPECT_TRUE(script);
  // EXPECT_TRUE does not stop the function, so a missing script goes on as empty text and ends in
  // NaN results.
  std::string text = runnable(script.value_or(""), locals);
  orvscript::OVJSContainer sandbox("dialect");
  orvscript::OVJSRunError error;
  // The interpreter gets a callback that works on the Duktape context. The text and its length are
  // passed explicitly and captured by reference, so both have to live until run returns.
  EXPECT_TRUE(sandbox.interpreter().run(
      [&](duk_context* ctx) { duk_eval_lstring_noresult(ctx, text.data(), text.size()); }, &error))
      << error.description() << "\n" << text;
  std::array<double, 4> result{};
  const char* names[4] = {"resultr", "resultg", "resultb", "resulta"};
  // A global that the script never set becomes NaN, which is near no number and so fails the
  // comparison.
  for (int c = 0; c < 4; ++c) result[size_t(c)] = sandbox.interpreter().globalVariableForKey(names[c]).value_or(NAN).doubleValue();
  return result;
}

// Evaluates the same tree through its closure text, with the same slider and picker values set
// under their one-based numbers.
KRRGBA runClosure(FluxelTree& tree) {
  std::string text = tree.fpClosureRepresentation();
  KRFPClosureRef closure = KRFPClosureCreateWithString(text.c_str(), text.size());
  EXPECT_NE(closure, nullptr) << text;
  // NaN is also what the caller gets when the closure cannot be created, so the channel checks
  // fail then instead of comparing against zeros.
  KRRGBA rgba{NAN, NAN, NAN, NAN};
  if (!closure) return rgba;
  KRFPClosureContextRef ctx = KRFPClosureContextCreate();
  for (int i = 0; i < 8; ++i) KRFPClosureContextSetSlider(ctx, i + 1, kSliders[i]);
  for (int i = 0; i < 4; ++i) KRFPClosureContextSetColorPicker(ctx, i + 1, kPickers[i]);
  EXPECT_TRUE(KRFPClosureExecuteWithContext(closure, &rgba, ctx, 0));
  // The result was copied into rgba by value, so the context and the closure can go before it is
  // returned.
  KRFPClosureContextDestroy(ctx);
  KRFPClosureDestroy(closure);
  return rgba;
}

struct TreeCase {
  const char* name;
  std::function<void(FluxelTree&)> build;
  // A scalar result is opaque grey in the program text and the script; the
  // closure form leaves its alpha at the value.
  bool colourResult = true;
};

// Expected by hand: slider 3 is 1.5, and half of it is 0.75. Sliders 2, 5 and 7 give -0.3 * 2.0 +
// 0.6, which is 0. Picker 2, (1, -0.5, 0.25, 1), times slider 4, which is 0.25, gives (0.25,
// -0.125, 0.0625, 0.25).
const TreeCase kTrees[] = {
    {"slider times a half",
     [](FluxelTree& t) {
       auto* op = add(t, OpNode::make(1, OpNode::kMul, kFluxelPortDataType_Scalar, kFluxelPortDataType_Scalar));
       link(slider(t, 3), op);
       feedRoot(t, op);
     },
     false},
    {"three packed sliders",
     [](FluxelTree& t) {
       auto* mad = add(t, OpNode::make(3, "MAD {0}, {1}, {2}, {3}; \n", kFluxelPortDataType_Color,
                                       kFluxelPortDataType_Scalar));
       link(slider(t, 2), mad, 0);
       link(slider(t, 5), mad, 1);
       link(slider(t, 7), mad, 2);
       feedRoot(t, mad);
     }},
    {"picker times slider",
     [](FluxelTree& t) {
       auto* op = add(t, OpNode::make(2, "MUL {0}, {1}, {2}; \n", kFluxelPortDataType_Color, kFluxelPortDataType_Color));
       link(slider(t, 2, true), op, 0);
       link(slider(t, 4), op, 1);
       feedRoot(t, op);
     }},
};

class ECMAScriptSandbox : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ECMAScriptSandbox, MatchesTheClosureEvaluation) {
  auto tree = FluxelTree::create();
  GetParam().build(*tree);
  // A tree without a closure form has nothing to compare with, so the test stops here.
  ASSERT_TRUE(tree->canBeRepresentedAsClosure());
  std::array<double, 4> script = runInSandbox(*tree);
  KRRGBA closure = runClosure(*tree);
  const double want[4] = {closure.r, closure.g, closure.b, closure.a};
  // For a scalar tree the alpha is left out, since the two forms differ there: the first tree has
  // 0.75 in the closure but 1 in the script, which is checked on its own below.
  for (int c = 0; c < (GetParam().colourResult ? 4 : 3); ++c)
    EXPECT_NEAR(script[size_t(c)], want[c], 1e-5) << GetParam().name << " channel " << c;
  if (!GetParam().colourResult) {
    EXPECT_EQ(script[3], 1.0);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so "slider times a half"
// becomes slider_times_a_half. The names must also stay distinct after that change.
INSTANTIATE_TEST_SUITE_P(Trees, ECMAScriptSandbox, ::testing::ValuesIn(kTrees), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
