// A filter plug-in for the tests that calls every slot of every suite.
//
// init:      two colour inputs "Image" and "Matte", one output "Result",
//            parameters "Mode" (Fill, Tint, Fail; Tint selected), "Amount"
//            (0.5 in 0..1), "Color" (1, 0.5, 0.25, 1) and "Bypass" (off).
// prerender: reads every input-suite slot; sets the node a no-op when Bypass is on.
// render:    Fill clears the output to Color * Amount; Tint multiplies input 0
//            (texture or constant) by Color * Amount; Fail reports errors
//            through suites_setError and the operation's record, then fills.
// What each call saw is kept in tables that the tests read through the
// exported TestPlugin... functions.
#include <cstring>
#include <map>
#include <string>

#include "engine/FluxelKRPluginSuites.h"
#include "platform/kiron/KRShader.h"
#include "platform/kiron/KRSurface.h"
#include "platform/orvkit/OVKironFilterPluginEntry.h"

namespace {

// These tables are filled by the entry point and read by the exported functions at the end. Noting
// a key again overwrites it, so numbers and texts hold the latest answer, while calls keeps
// counting until a reset.
std::map<std::string, double> numbers;
std::map<std::string, std::string> texts;
std::map<std::string, int> calls;

void note(const std::string& key, double value) { numbers[key] = value; }
// A null text is stored as "(null)", since a std::string cannot be built from a null pointer. That
// also keeps a null answer apart from a key that was never noted, which reads as an empty text.
void noteText(const std::string& key, const char* text) { texts[key] = text ? text : "(null)"; }

KRRGBA scaled(KRRGBA c, KRRGBA k) { return KRRGBA{c.r * k.r, c.g * k.g, c.b * k.b, c.a * k.a}; }

// Mixes declarations meant to be refused with valid ones and notes the refused calls' answers, so
// a test can check both the answers and what ended up on the node.
void init(KRFilterInitSuite* s, KRError* error) {
  void* ctx = s->context;
  KRMapRef persistent = s->getPersistentMap(ctx);
  KRMapRef transient = s->getTransientMap(ctx);
  // The table holds doubles, so a condition is stored as 1 or 0. Here 1 needs both maps to exist
  // and to be different objects.
  note("init.maps", persistent && transient && persistent != transient);
  KRMapSetInteger(persistent, "initRuns", 1);
  note("init.emptyInput", s->createInput(ctx, "", kKRConnectionType_Color));
  note("init.nullInput", s->createInput(ctx, nullptr, kKRConnectionType_Color));
  s->createInput(ctx, "Image", kKRConnectionType_Color);
  s->createInput(ctx, "Matte", kKRConnectionType_Color);
  s->createOutput(ctx, "Result", kKRConnectionType_Color);
  const char* items[] = {"Fill", "Tint", "Fail"};
  // Item 1 of the three, "Tint", is preselected. The positions in this list are the mode numbers
  // that render compares with, so reordering the items changes what it draws.
  s->createEnumParameter(ctx, "Mode", 1, 3, items);
  note("init.emptyEnum", s->createEnumParameter(ctx, "Empty", 0, 0, items));
  note("init.nullItems", s->createEnumParameter(ctx, "Empty", 0, 3, nullptr));
  s->createDoubleParameter(ctx, "Amount", 0.5, 0.0, 1.0);
  s->createRGBAParameter(ctx, "Color", KRRGBA{1.0, 0.5, 0.25, 1.0});
  s->createBoolParameter(ctx, "Bypass", KRFalse);
  note("init.namedType", s->createParameterWithNamedType(ctx, "Point", "point"));
  // Not looked at by the host, which frees the texts.
  KRErrorSet(error, 1, "init", "init notes an error nobody reads");
}

// Asks the questions a plug-in may ask before drawing and notes the answers. Two effects outlast
// the call: the amount left in the persistent map and the no-op flag.
void preRender(KRFilterPreRenderSuite* s) {
  void* ctx = s->context;
  KRFilterInputSuite* in = s->inputSuite;
  void* ic = in->context;
  const uint64_t count = in->getInputCount(ic);
  note("pre.inputCount", double(count));
  note("pre.inputCountAgain", double(in->getInputCountAgain(ic)));
  noteText("pre.input0", in->getNameOfInputAtIndex(ic, 0));
  noteText("pre.input1", in->getNameOfInputAtIndex(ic, 1));
  // The count itself is the first index past the end: with two inputs, index 2 is asked for.
  note("pre.inputPastEndIsNull", in->getNameOfInputAtIndex(ic, count) == nullptr);
  noteText("pre.param0", in->getNameOfParameterAtIndex(ic, 0));
  note("pre.paramPastEndIsNull", in->getNameOfParameterAtIndex(ic, 99) == nullptr);
  note("pre.imageConnected", in->isInputConnected(ic, "Image"));
  note("pre.matteConnected", in->isInputConnected(ic, "Matte"));
  // "Nope" is never declared. Asking for it here and below records what the suite answers for an
  // unknown name.
  note("pre.unknownConnected", in->isInputConnected(ic, "Nope"));
  note("pre.amountConnected", in->isParameterConnected(ic, "Amount"));
  note("pre.mode", double(in->getParameterEnumValue(ic, "Mode")));
  note("pre.amount", in->getParameterDoubleValue(ic, "Amount"));
  note("pre.unknownAmount", in->getParameterDoubleValue(ic, "Nope"));
  const KRBool bypass = in->getParameterBoolValue(ic, "Bypass");
  note("pre.bypass", bypass);
  const KRRGBA color = in->getParameterRGBAValue(ic, "Color");
  note("pre.colorGreen", color.g);
  const KRRGBA unknown = in->getParameterRGBAValue(ic, "Nope");
  // Four channels are folded into one flag, because a table entry holds a single number.
  note("pre.unknownColorIsZero", unknown.r == 0 && unknown.g == 0 && unknown.b == 0 && unknown.a == 0);
  note("pre.ptrIsNull", in->getParameterPtrValue(ic, "Amount") == nullptr);
  note("pre.pool", s->getPool(ctx) != nullptr);
  KRMapRef persistent = s->getPersistentMap(ctx);
  note("pre.maps", persistent && s->getTransientMap(ctx) && persistent != s->getTransientMap(ctx));
  const KRSize size = s->getInputSize(ctx, 0);
  // Width and height are noted as one sum, so an input of 64 by 32 reads as 96.
  note("pre.inputSize", size.width + size.height);
  note("pre.outputPropertiesIsNull", s->getOutputProperties(ctx) == nullptr);
  // Left here for render, which reads the key back as render.carriedAmount. The persistent map is
  // what takes the value from one operation to the next.
  KRMapSetDouble(persistent, "amountAtPreRender", in->getParameterDoubleValue(ic, "Amount"));
  // The flag is passed on whether it is true or false, so switching Bypass off is reported as
  // well.
  s->setIsNoOp(ctx, bypass);
}

// Draws the texture into the surface with every channel multiplied by k, using a one-instruction
// program. It needs a real texture, so the caller handles constant inputs itself.
void tint(KRSurfaceRef surface, KRTextureRef texture, KRRGBA k) {
  // RECT textures are addressed in pixels and not from 0 to 1, so texcoord[0] has to carry pixel
  // coordinates.
  static const char* text =
      "!!ARBfp1.0\nPARAM k=program.local[0];\nTEMP t;\nTEX t, fragment.texcoord[0], texture[0], RECT;\n"
      "MUL result.color, t, k;\nEND";
  KRShaderRef shader = KRShaderCreateWithString(text, std::strlen(text), 1, 0, nullptr);
  // Index 0 is the program.local[0] that the text calls k. It must be set before the copy below
  // runs the shader.
  KRShaderSetParameter(shader, 0, k.r, k.g, k.b, k.a);
  KRSurfaceCopyTextureWithShader(surface, texture, shader);
  // Balances the create above. The shader is made anew for each call, so leaving this out would
  // leak one per tinted render.
  KRShaderRelease(shader);
}

void render(KRFilterRenderSuite* s, KRError* error) {
  void* ctx = s->context;
  KRFilterInputSuite* in = s->inputSuite;
  note("render.outputIndex", double(s->getActiveOutputIndex(ctx)));
  note("render.outputPropertiesIsNull", s->getOutputProperties(ctx) == nullptr);
  note("render.pool", s->getPool(ctx) != nullptr);
  note("render.transientMap", s->getTransientMap(ctx) != nullptr);
  // Slots 0 and 1 are the declared inputs, 2 and 3 have no declaration behind them, and 4 is one
  // past the last slot, so the loop also records the out-of-range answers.
  for (uint32_t i = 0; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    note("render.constant" + n, s->isInputConstantForIndex(ctx, i));
    note("render.texture" + n, s->getInputTextureByIndex(ctx, i) != nullptr);
    note("render.constantRed" + n, s->getConstantInputValueByIndex(ctx, i).r);
  }
  // Amount lies between 0 and 1, so a noted -1 can only mean that the lookup stored nothing.
  double carried = -1;
  KRMapGetDouble(s->getPersistentMap(ctx), "amountAtPreRender", &carried);
  note("render.carriedAmount", carried);

  KRSurfaceRef surface = s->getActiveOutputSurface(ctx);
  const double amount = in->getParameterDoubleValue(in->context, "Amount");
  const KRRGBA color = in->getParameterRGBAValue(in->context, "Color");
  // Alpha is scaled along with the colour. With the defaults, (1, 0.5, 0.25, 1) times 0.5 gives
  // (0.5, 0.25, 0.125, 0.5).
  const KRRGBA k{color.r * amount, color.g * amount, color.b * amount, color.a * amount};
  const int64_t mode = in->getParameterEnumValue(in->context, "Mode");
  if (mode == 1 && !s->isInputConstantForIndex(ctx, 0)) {
    tint(surface, s->getInputTextureByIndex(ctx, 0), k);
    return;
  }
  // Tint with a constant input: there is no texture to sample, so the product is computed here and
  // the whole surface is cleared to it.
  if (mode == 1) {
    KRSurfaceClear(surface, scaled(s->getConstantInputValueByIndex(ctx, 0), k));
    return;
  }
  if (mode == 2) {
    // The plug-in's own record stays its own: it frees it after handing it over.
    KRError mine{};
    KRErrorSet(&mine, 4241, "TestPlugin", "first error, replaced");
    s->setError(ctx, &mine);
    KRErrorClear(&mine);
    KRErrorSet(&mine, 4242, "TestPlugin", "failed on purpose");
    // The second report goes through the same record after it was cleared, so a test can check
    // that the host ends up with 4242 and not 4241.
    s->setError(ctx, &mine);
    KRErrorClear(&mine);
    // This record belongs to the caller, so it is filled but not cleared here. The code then falls
    // through to the fill, and the entry point still returns true.
    KRErrorSet(error, 77, "render", "render reported failure");
  }
  // Reached by Fill and, after its reports, by Fail.
  KRSurfaceClear(surface, k);
}

}  // namespace

// The operation name decides which suite type the untyped pointer is cast to, so the strings must
// match exactly, suffix included. The call is counted before the name is checked, so an unknown
// operation shows in the counts too, although it returns false. "finish,__" succeeds without doing
// anything.
extern "C" KRSuccess OVKironFilterPluginPerform(const char* operation, void* inCtx, void*, KRError* error) {
  calls[operation]++;
  if (std::strcmp(operation, "init,_su_") == 0) init(static_cast<KRFilterInitSuite*>(inCtx), error);
  else if (std::strcmp(operation, "prerender,_su_") == 0) preRender(static_cast<KRFilterPreRenderSuite*>(inCtx));
  else if (std::strcmp(operation, "render,_su_") == 0) render(static_cast<KRFilterRenderSuite*>(inCtx), error);
  else if (std::strcmp(operation, "finish,__") != 0) return KRFalse;
  return KRTrue;
}

// ----- for the tests

extern "C" double TestPluginNumber(const char* key) {
  auto it = numbers.find(key);
  // A value of -12345 means the key was never noted, which a plain 0 could not tell from a noted
  // false.
  return it == numbers.end() ? -12345.0 : it->second;
}

extern "C" const char* TestPluginText(const char* key) {
  auto it = texts.find(key);
  // The pointer leads into the table's own string and holds until that key is noted again or the
  // tables are reset.
  return it == texts.end() ? "" : it->second.c_str();
}

extern "C" int TestPluginCallCount(const char* operation) { return calls[operation]; }

extern "C" void TestPluginReset() {
  numbers.clear();
  texts.clear();
  calls.clear();
}
