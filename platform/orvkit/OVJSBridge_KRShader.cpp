/*
 * Compiles fragment program text from a script and lets the script set the program's numeric
 * parameters. Compilation happens in the constructor call, so a script never receives an object
 * for a program that failed; it gets an exception with the reason. The object holds its own
 * reference to the shader, which other bridges borrow for drawing, until it is released.
 * Parameters are stored in the shader itself, so they hold for each later draw that uses it.
 */
#include "platform/orvkit/OVJSBridge_KRShader.h"

#include <stdexcept>

#include "platform/foundation/Format.h"
#include "platform/kiron/KRError.h"
#include "platform/kiron/KRShader.h"

namespace orvkit {

OVJSBridge_KRShader::OVJSBridge_KRShader(KRShaderRef shader, duk_context* context, foundation::Object* owner)
    : OVJSBridgeObject(context, owner), shader_(shader ? KRShaderRetain(shader) : nullptr) {}

OVJSBridge_KRShader::~OVJSBridge_KRShader() { releaseNativeObject(); }

// Clearing the pointer lets the destructor follow an early release without releasing twice, and
// makes later setParameter calls give undefined.
void OVJSBridge_KRShader::releaseNativeObject() {
  if (shader_) KRShaderRelease(shader_);
  shader_ = nullptr;
}

orvscript::OVJSBridgeClass OVJSBridge_KRShader::bridgeClass() {
  orvscript::OVJSBridgeClass made;
  made.constructorName = "KRShader";
  // Failures throw: the script sees a TypeError with the reason.
  made.construct = [](orvscript::OVJSInterpreter& interpreter, const foundation::Array& arguments) {
    if (arguments.empty() || !arguments[0].isString()) throw std::runtime_error("KRShader: the program text must be a text");
    const std::string& text = arguments[0].string();
    // Checked before compiling, so oversized text costs no compiler work.
    if (text.size() > kMaximumProgramText)
      throw std::runtime_error(foundation::format("KRShader: the program text is longer than %zu bytes",
                                                  kMaximumProgramText));
    KRError error{};
    KRShaderRef shader =
        KRShaderCreateWithString(text.data(), text.size(), kKRShaderFormat_ARBFragmentProgram, 0, &error);
    if (!shader) {
      // The reason is copied first, because clearing the error ends the life of its description.
      std::string reason = error.description ? error.description : "the program does not compile";
      KRErrorClear(&error);
      throw std::runtime_error("KRShader: " + reason);
    }
    auto bridge = foundation::Ref<orvscript::OVJSBridgeObject>::adopt(
        new OVJSBridge_KRShader(shader, interpreter.jsContextRef(), nullptr));
    // The bridge retained the shader in its constructor, so dropping the creation reference leaves
    // the bridge as the owner.
    KRShaderRelease(shader);
    return bridge;
  };
  return made;
}

orvscript::OVJSResult OVJSBridge_KRShader::callFunction(const std::string& name, const foundation::Array& arguments) {
  // An index and four values are needed: setParameter(2, 1, 0, 0, 1) sets parameter 2 to (1, 0, 0,
  // 1). Fewer arguments give undefined, an index out of range gives false.
  if (name != "setParameter" || !shader_ || arguments.size() < 5) return std::nullopt;
  long index = 0;
  if (!parseLongFromArg(arguments[0], &index) || index < 0 || index >= KRShaderMaxParameterCount())
    return foundation::Value(false);
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = arguments[size_t(i) + 1].doubleValue();
  return foundation::Value(bool(KRShaderSetParameter(shader_, static_cast<int32_t>(index), v[0], v[1], v[2], v[3])));
}

}  // namespace orvkit
