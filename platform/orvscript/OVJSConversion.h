// Conversions between script values and property-list values.
//
// Script → value: undefined and null → null; booleans, numbers and strings as
// such; arrays → Array; other objects → Dictionary (own enumerable keys);
// buffers → Data; bridge objects → a reference to the bridge object; functions
// → a reference to an OVJSValue handle. Nesting deeper than
// kMaximumConversionDepth, and cycles, end in null; one conversion makes at
// most kMaximumConvertedValues values (null after that).
// Value → script: the reverse; object references to bridge objects of this
// heap and to handles of this heap push those, other objects push undefined.
// Callers are inside an entry of the heap.
#pragma once

#include <cstddef>

#include "platform/foundation/Value.h"
#include "platform/orvscript/OVJSInterpreter.h"

namespace orvscript {

constexpr int kMaximumConversionDepth = 64;
constexpr size_t kMaximumConvertedValues = 1000000;

foundation::Value valueFromJS(duk_context* ctx, int index);
bool isUndefinedJS(duk_context* ctx, int index);
void pushValueToJS(duk_context* ctx, const foundation::Value& value);
void pushResultToJS(duk_context* ctx, const OVJSResult& result);
// The arguments of the native call being run, converted.
foundation::Array argumentsFromJS(duk_context* ctx);

}  // namespace orvscript
