// The init suite's callbacks.
#include "engine/FluxelKRInitContext.h"

#include <exception>

#include "engine/FluxelKRImplBufNode.h"
#include "platform/foundation/Log.h"

using foundation::Ref;

namespace {

// The pointer has to be the suite's own context member, which the constructor below sets to the
// FluxelKRInitContext. The cast can't check this, so the plug-in must hand that value back
// unchanged.
FluxelKRImplBufNode* nodeOf(void* context) {
  return context ? static_cast<FluxelKRInitContext*>(context)->node() : nullptr;
}

// Runs one creation on the node named by `context`; false for a missing
// context or name, and for an exception (logged), which never reaches the plug-in.
template <class F>
KRSuccess create(void* context, const char* name, F&& make) {
  FluxelKRImplBufNode* node = nodeOf(context);
  if (!node || !name || !*name) return KRFalse;
  try {
    // A maker that answers false turns into KRFalse without a log line; an exception gets one.
    return make(*node) ? KRTrue : KRFalse;
  } catch (const std::exception& e) {
    foundation::logMessage("*** plugin init: can't create '%s': %s", name, e.what());
    return KRFalse;
  }
}

KRMapRef initSuite_getPersistentMap(void* context) {
  FluxelKRImplBufNode* node = nodeOf(context);
  return node ? node->persistentMap() : nullptr;
}

KRMapRef initSuite_getTransientMap(void* context) {
  FluxelKRImplBufNode* node = nodeOf(context);
  return node ? node->transientMap() : nullptr;
}

KRSuccess initSuite_createInput(void* context, const char* name, KRConnectionType type) {
  return create(context, name, [&](FluxelKRImplBufNode& node) {
    // The connection type is converted by number alone, so the values of KRConnectionType and
    // FluxelPortDataType have to stay in step.
    auto input = foundation::make<FluxelInput>(FluxelPortDataType(type), name);
    // Logged before the append, because the move below empties the reference.
    foundation::logMessage("....plugin created input: %s", input->description().c_str());
    node.appendDeclaredInput(std::move(input));
    return true;
  });
}

KRSuccess initSuite_createOutput(void* context, const char* name, KRConnectionType type) {
  return create(context, name, [&](FluxelKRImplBufNode& node) {
    node.appendDeclaredOutput(foundation::make<FluxelOutput>(FluxelPortDataType(type), name));
    return true;
  });
}

KRSuccess initSuite_createBoolParameter(void* context, const char* name, KRBool defaultValue) {
  return create(context, name, [&](FluxelKRImplBufNode& node) {
    // A non-zero default of whatever value counts as true: 2 gives true, 0 gives false.
    node.appendParameter(FluxelParameter::makeBoolean(name, &node, defaultValue != 0));
    return true;
  });
}

KRSuccess initSuite_createDoubleParameter(void* context, const char* name, double defaultValue, double minimum,
                                          double maximum) {
  return create(context, name, [&](FluxelKRImplBufNode& node) {
    // The argument order changes here: the callback takes the default first, the factory takes
    // minimum and maximum and then the default. All three are doubles, so the compiler would not
    // notice a mix-up.
    Ref<FluxelParameter> param = FluxelParameter::makeFloat(name, &node, minimum, maximum, defaultValue, false);
    foundation::logMessage("....plugin created double param: %s", param->description().c_str());
    node.appendParameter(std::move(param));
    return true;
  });
}

KRSuccess initSuite_createEnumParameter(void* context, const char* name, int64_t selectedIndex, int64_t itemCount,
                                        const char* const* items) {
  return create(context, name, [&](FluxelKRImplBufNode& node) {
    // With three items the selected index may be 0, 1 or 2. The count is tested before reserve,
    // since a negative one would turn into a huge size_t there.
    if (!items || itemCount < 1 || selectedIndex < 0 || selectedIndex >= itemCount) return false;
    std::vector<std::string> titles;
    titles.reserve(size_t(itemCount));
    for (int64_t i = 0; i < itemCount; ++i) {
      // One null title refuses the whole parameter; std::string must not be built from a null
      // pointer. The node is still unchanged at this point, because the parameter is appended
      // last.
      if (!items[i]) return false;
      titles.emplace_back(items[i]);
    }
    Ref<FluxelParameter> param = FluxelParameter::makePopup(name, &node, std::move(titles), selectedIndex);
    foundation::logMessage("....plugin created enum param: %s", param->description().c_str());
    node.appendParameter(std::move(param));
    return true;
  });
}

KRSuccess initSuite_createRGBAParameter(void* context, const char* name, KRRGBA defaultValue) {
  return create(context, name, [&](FluxelKRImplBufNode& node) {
    const FluxelRGBA color{defaultValue.r, defaultValue.g, defaultValue.b, defaultValue.a};
    Ref<FluxelParameter> param = FluxelParameter::makeRGBA(name, &node, color, false);
    foundation::logMessage("....plugin created rgba param: %s", param->description().c_str());
    node.appendParameter(std::move(param));
    return true;
  });
}

// Refuses whatever it is asked for and reads none of its arguments; the entry lets a plug-in call
// it and get a plain KRFalse.
KRSuccess initSuite_createParameterWithNamedType(void*, ...) { return KRFalse; }

}  // namespace

FluxelKRInitContext::FluxelKRInitContext(FluxelKRImplBufNode* node) : node_(node), suite_{} {
  // The suite points back at this object, so it works only while the object lives and stays at its
  // address. A member-wise copy would carry a suite that still points at the original, which is
  // why the class can't be copied.
  suite_.context = this;
  suite_.getPersistentMap = initSuite_getPersistentMap;
  suite_.getTransientMap = initSuite_getTransientMap;
  suite_.createInput = initSuite_createInput;
  suite_.createOutput = initSuite_createOutput;
  suite_.createBoolParameter = initSuite_createBoolParameter;
  suite_.createDoubleParameter = initSuite_createDoubleParameter;
  suite_.createEnumParameter = initSuite_createEnumParameter;
  suite_.createRGBAParameter = initSuite_createRGBAParameter;
  suite_.createParameterWithNamedType = initSuite_createParameterWithNamedType;
}
