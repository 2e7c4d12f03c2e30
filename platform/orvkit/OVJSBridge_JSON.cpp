#include "platform/orvkit/OVJSBridge_JSON.h"

#include <duktape.h>

namespace orvkit {

namespace {

// The built-in JSON object, kept in the stash before the global is replaced.
constexpr const char* kBuiltInJSONKey = "orvkit:builtInJSON";

}  // namespace

OVJSBridge_JSON::OVJSBridge_JSON(orvscript::OVJSInterpreter& interpreter, foundation::Object* owner)
    : OVJSBridgeObject(interpreter.jsContextRef(), owner) {
  interpreter.run([](duk_context* ctx) {
    duk_push_global_stash(ctx);
    if (duk_has_prop_string(ctx, -1, kBuiltInJSONKey)) return;
    // The engine's own JSON, whatever the global holds now.
    duk_eval_string(ctx, "(function () { return JSON; })()");
    if (orvscript::OVJSBridgeObject::fromJS(ctx, -1)) return;  // already replaced: keep what was kept
    duk_put_prop_string(ctx, -2, kBuiltInJSONKey);
  });
}

bool OVJSBridge_JSON::callFunctionWithScriptArguments(const std::string& name, duk_context* ctx) {
  duk_idx_t count = duk_get_top(ctx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kBuiltInJSONKey);
  if (!duk_is_object(ctx, -1)) return duk_type_error(ctx, "JSON: no built-in JSON"), true;
  duk_get_prop_lstring(ctx, -1, name.data(), name.size());  // the function
  duk_dup(ctx, -2);                                         // this: the built-in object
  for (duk_idx_t i = 0; i < count; ++i) duk_dup(ctx, i);
  duk_call_method(ctx, count);
  return true;
}

}  // namespace orvkit
