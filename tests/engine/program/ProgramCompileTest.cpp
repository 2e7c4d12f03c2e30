// Every generated program must be accepted by the imaging layer: ARB text by
// the GL implementation, the closure form by the CPU evaluator, Direct3D-bound
// text by the converter.
#include <gtest/gtest.h>

#include "ProgramScenarios.h"
#include "platform/kiron/KRFPClosure.h"
#include "platform/kiron/KRShaderConverter.h"
#include "tests/kiron/KironTestSupport.h"

using namespace progtest;

namespace {

// Joins the GPU fixture with one Scenario, so each scenario runs and fails as a test of its own.
class GeneratedProgram : public kirontest::GPUTest, public ::testing::WithParamInterface<Scenario> {};

// A std::string must not be built from a null pointer, so an error without a description gives an
// empty text.
std::string describe(const KRError& err) { return err.description ? err.description : ""; }

// Asks for both a shader and error code 0. The checks are non-fatal, so the error is cleared on
// failure too.
void expectCompiles(const std::string& text) {
  KRError err{};
  KRShaderRef shader = KRShaderCreateWithString(text.c_str(), text.size(), 1, 0, &err);
  EXPECT_NE(shader, nullptr) << describe(err) << "\n" << text;
  EXPECT_EQ(err.code, 0);
  if (shader) KRShaderRelease(shader);
  KRErrorClear(&err);
}

// Sets no host values and ignores the colour: only parsing and a successful run count. A failed
// ASSERT leaves this helper, not the calling test.
void expectClosureRuns(const std::string& text) {
  KRError err{};
  KRFPClosureRef closure = KRFPClosureCreateWithStringAndError(text.c_str(), text.size(), &err);
  ASSERT_NE(closure, nullptr) << describe(err) << "\n" << text;
  KRFPClosureContextRef ctx = KRFPClosureContextCreate();
  KRRGBA rgba{};
  EXPECT_TRUE(KRFPClosureExecuteWithContext(closure, &rgba, ctx, 0)) << text;
  KRFPClosureContextDestroy(ctx);
  KRFPClosureDestroy(closure);
  KRErrorClear(&err);
}

void expectConverts(const std::string& text, FluxelProgramDialect dialect) {
  KRError err{};
  char* out = nullptr;
  EXPECT_TRUE(KRConvertShaderString_OpenGLARBfp_to_D3DPS_(text.c_str(), FluxelD3DPixelShaderClassFromDialect(dialect),
                                                          &out, nullptr, &err))
      << describe(err) << "\n" << text;
  // The converted text is handed over to the caller, who frees it with kr_free.
  kr_free(out);
  KRErrorClear(&err);
}

}  // namespace

TEST_P(GeneratedProgram, IsAcceptedByTheImagingLayer) {
  const FluxelProgramDialect dialect = GetParam().dialect;
  auto tree = FluxelTree::create();
  GetParam().build(*tree, tree->allNodes()[0].get());
  // Each dialect goes through the same generator call; this setting alone decides the form, so it
  // must come before the call.
  tree->setOutputDialect(dialect);
  const std::string text = tree->arbFragProgRepresentation();
  tree->setOutputDialect(0);
  if (dialect == kFluxelProgramDialect_ARBfp) expectCompiles(text);
  else if (dialect == kFluxelProgramDialect_Closure) expectClosureRuns(text);
  else expectConverts(text, dialect);
}

// ECMAScript-bound text is translated, not compiled.
std::vector<Scenario> compiledScenarios() {
  // Filtered here and not in the test body, where the last branch would take ECMAScript-bound text
  // for Direct3D.
  std::vector<Scenario> all = goldenScenarios(), compiled;
  for (auto& s : all)
    if (s.dialect != kFluxelProgramDialect_ECMAScript) compiled.push_back(s);
  return compiled;
}

// The scenario name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, GeneratedProgram, ::testing::ValuesIn(compiledScenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

class GreyProgramCompiles : public kirontest::GPUTest {};

// Even a tree whose program cannot be built has to give text that each consumer accepts. The trace
// names the case when a helper reports a failure.
TEST_F(GreyProgramCompiles, InEveryForm) {
  for (const auto& c : greyCases()) {
    SCOPED_TRACE(c.name);
    auto tree = FluxelTree::create();
    c.build(*tree, tree->allNodes()[0].get());
    expectCompiles(tree->arbFragProgRepresentation());
    expectClosureRuns(tree->fpClosureRepresentation());
    EXPECT_TRUE(tree->d3dPixelShaderAssemblyRepresentation("ps_2_0", nullptr));
  }
}
