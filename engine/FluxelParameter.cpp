/*
 * Implements a node's adjustable values: one class serves all parameter types, and the make
 * functions set the type and the fields that go with it. Float and RGBA parameters also get an
 * input, and while that input is connected the number and the program variable come from upstream
 * instead of the stored value. Work that only the node can do, such as loading files, resetting
 * custom parameters or reacting to connection changes, is passed to the owner if it implements the
 * matching interface. Copies have no owner, so these requests end at the copy.
 */
#include "engine/FluxelParameter.h"

#include "engine/FluxelBufferedNodeServices.h"
#include "engine/FluxelNode.h"
#include "platform/foundation/AssertionFailure.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

using foundation::make;

const char* const FluxelParameterValueChangedNotification = "FluxelParameterValueChanged";
const char* const kFluxelParameterKey_AbsolutePath = "path";
const char* const kFluxelParameterKey_DisplayedPath = "pathDisplayString";
const char* const kFluxelParameterKey_LocalizedDescription = "descriptionString";

const char* FluxelStringFromParameterType(FluxelParameterType type) {
  switch (type) {
    case kFluxelParameterType_Float: return "float";
    case kFluxelParameterType_Integer: return "int";
    case kFluxelParameterType_Boolean: return "bool";
    case kFluxelParameterType_Enum: return "enum";
    case kFluxelParameterType_Text: return "text";
    case kFluxelParameterType_FileSelector: return "fileSelector";
    case kFluxelParameterType_RGBA: return "rgba";
    case kFluxelParameterType_Custom: return "custom";
    default: return "(unknown type)";
  }
}

// The owner is a plain back pointer, not a held reference. The type is left to the make functions,
// which set it straight after construction.
FluxelParameter::FluxelParameter(std::string name, FluxelNode* owner) : name_(std::move(name)), owner_(owner) {}

FluxelParameter::~FluxelParameter() {
  // The input can outlive this parameter, since an output it is connected to holds a reference to
  // it. Disconnecting takes it out of that output's consumers, and clearing the owner keeps it
  // from pointing at a destroyed parameter.
  if (input_) {
    input_->disconnect();
    input_->setOwner(nullptr);
  }
}

FluxelParameter::Ref FluxelParameter::makeFloat(std::string name, FluxelNode* owner, double min, double max,
                                                double defaultValue, bool wantsProgramLocalParam) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_Float;
  p->min_ = float(min);
  p->max_ = float(max);
  p->floatValue_ = float(defaultValue);
  // For example, a default of 0.1 becomes the float 0.100000001490116 and is kept as that double,
  // so resetToDefault() narrows it back to exactly the same float.
  p->defaultValue_ = p->floatValue_;  // the narrowed value, widened again
  p->outToFrag_ = wantsProgramLocalParam;
  p->setInput(make<FluxelInput>(kFluxelPortDataType_Scalar, p->name_));
  return p;
}

FluxelParameter::Ref FluxelParameter::makeBoolean(std::string name, FluxelNode* owner, bool defaultValue) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_Boolean;
  // Booleans live in the number field as 1 or 0. They get no input here, so floatValue() answers
  // this stored number unless one is set later.
  p->floatValue_ = defaultValue ? 1.0f : 0.0f;
  p->defaultValue_ = p->floatValue_;
  return p;
}

FluxelParameter::Ref FluxelParameter::makeRGBA(std::string name, FluxelNode* owner, FluxelRGBA defaultValue,
                                               bool wantsProgramLocalParam) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_RGBA;
  p->rgba_ = defaultValue;
  // The number mirrors the red component, as setRGBAValue() keeps it afterwards.
  p->floatValue_ = float(defaultValue.r);
  p->outToFrag_ = wantsProgramLocalParam;
  p->setInput(make<FluxelInput>(kFluxelPortDataType_Color, p->name_));
  return p;
}

FluxelParameter::Ref FluxelParameter::makePopup(std::string name, FluxelNode* owner, std::vector<std::string> items,
                                                int64_t selected) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_Enum;
  p->enumItems_ = std::move(items);
  p->selEnumItem_ = selected;
  // The selected index shares the numeric default field; a double holds whole numbers exactly up
  // to 2^53, so the cast back in resetToDefault() loses nothing for a list index.
  p->defaultValue_ = double(selected);
  return p;
}

FluxelParameter::Ref FluxelParameter::makeCustomWithView(std::string name, FluxelNode* owner,
                                                         foundation::Ref<foundation::Object> view) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_Custom;
  p->customView_ = std::move(view);
  return p;
}

FluxelParameter::Ref FluxelParameter::makeCustomWithViewController(
    std::string name, FluxelNode* owner, foundation::Ref<FluxelParameterViewController> controller) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_Custom;
  p->customViewCtrl_ = std::move(controller);
  // A null controller is accepted and leaves the parameter without a view. Otherwise loadView()
  // has to come before nativeView() is read, so that the view exists by then.
  if (p->customViewCtrl_) {
    p->customViewCtrl_->loadView();
    p->customView_ = p->customViewCtrl_->nativeView();
  }
  return p;
}

FluxelParameter::Ref FluxelParameter::makeText(std::string name, FluxelNode* owner, std::string defaultText) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_Text;
  // Copied first and moved on the next line; in the other order the default would be taken from a
  // moved-from string.
  p->defaultText_ = defaultText;
  p->str_ = std::move(defaultText);
  // Bit 0 is the flag that setAllowsMultilineText() changes, so text parameters start out
  // multiline.
  p->textFlags_ = 1;
  return p;
}

FluxelParameter::Ref FluxelParameter::makeFileSelector(std::string name, FluxelNode* owner,
                                                       std::vector<std::string> acceptedFileTypes) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_FileSelector;
  p->acceptedFileTypes_ = std::move(acceptedFileTypes);
  return p;
}

FluxelParameter::Ref FluxelParameter::makeNamedHostValueSelector(std::string name, FluxelNode* owner,
                                                                 std::vector<std::string> allowedTypeKeys) {
  auto p = make<FluxelParameter>(std::move(name), owner);
  p->paramType_ = kFluxelParameterType_NamedHostValue;
  p->allowedHostValueTypeKeys_ = std::move(allowedTypeKeys);
  // Once str_ is set, stringValue() answers it and no longer falls back to the formatted number.
  p->str_ = "";
  return p;
}

// A float parameter, so it comes with an input and can be driven by another node; the two Boolean
// ones below cannot as made.
FluxelParameter::Ref FluxelParameter::effectOpacityParamWithOwner(FluxelNode* owner) {
  return makeFloat("Effect opacity", owner, 0.0, 1.0, 1.0, false);
}

FluxelParameter::Ref FluxelParameter::clipToStandardRangeParamWithOwner(FluxelNode* owner) {
  return makeBoolean("Clip to 0-1", owner, false);
}

FluxelParameter::Ref FluxelParameter::affectAlphaParamWithOwner(FluxelNode* owner) {
  return makeBoolean("Affect alpha", owner, false);
}

std::string FluxelParameter::description() const {
  return foundation::format("<%s: %p -- %s / %s>", className().c_str(), static_cast<const void*>(this), name_.c_str(),
                            FluxelStringFromParameterType(paramType_));
}

bool FluxelParameter::isConnected() const { return input_ && input_->isConnected(); }

void FluxelParameter::setInput(foundation::Ref<FluxelInput> input) {
  if (input_ == input) return;
  // The old input is released only if it still names this parameter as owner; one that has since
  // been given to another parameter keeps its new owner.
  if (input_ && input_->owner() == this) input_->setOwner(nullptr);
  input_ = std::move(input);
  if (input_) input_->setOwner(this);
}

// While connected, the stored number is ignored but not overwritten, so it shows again after a
// disconnect. A driver that is missing or does not cache a float output counts as 0.
float FluxelParameter::floatValue() const {
  if (isConnected()) {
    FluxelNode* driver = input_->connectedNode();
    return (driver && driver->cachedOutputsFloat()) ? driver->cachedFloatValue() : 0.0f;
  }
  return floatValue_;
}

void FluxelParameter::setRGBAValue(FluxelRGBA v) {
  rgba_ = v;
  floatValue_ = float(v.r);
}

std::optional<std::string> FluxelParameter::fragProgVariableName() const {
  if (isConnected()) return input_->fragProgVariableName();
  // Unconnected, the value goes into the program text as a literal with six decimals, so 0.5
  // becomes "0.500000".
  return foundation::format("%f", double(floatValue()));
}

void FluxelParameter::setIndexOfSelectedItem(int64_t index) {
  // With three items, 0 to 2 are accepted; with an empty list no index passes.
  FOUNDATION_ASSERT(index >= 0 && index < int64_t(enumItems_.size()), "item index out of bounds");
  selEnumItem_ = index;
}

void FluxelParameter::setCustomView(foundation::Ref<foundation::Object> view) {
  // A parameter made with a view controller takes its view from that controller, so a view set
  // from outside would leave the two disagreeing.
  FOUNDATION_ASSERT(!customViewCtrl_, "attempt to set custom view for param with viewcontroller: %s",
                    description().c_str());
  if (customView_ != view) customView_ = std::move(view);
}

void FluxelParameter::setAllowsMultilineText(bool allows) {
  if (allows) textFlags_ |= 1u;
  else textFlags_ &= ~uint64_t(1);
}

std::string FluxelParameter::stringValue() const {
  if (str_) return *str_;
  // Follows a connected driver through floatValue(). Twelve decimals show the float's own
  // rounding: a stored 0.1 reads "0.100000001490".
  return foundation::format("%.12f", double(floatValue()));
}

void FluxelParameter::resetToDefault() {
  switch (paramType_) {
    // Undoes the widening in makePopup(): item 2 was kept as 2.0 and comes back as 2. The index is
    // written directly, without the bounds assertion of setIndexOfSelectedItem().
    case kFluxelParameterType_Enum: selEnumItem_ = int64_t(defaultValue_); break;
    case kFluxelParameterType_Text: setStringValue(defaultText_); break;
    case kFluxelParameterType_Custom:
      // What a custom parameter's default is, only the owner knows. A null owner, as in a copy,
      // fails the cast too and ends in the log line.
      if (auto* resetter = dynamic_cast<FluxelCustomParameterResetter*>(owner_)) {
        resetter->resetCustomParameterToDefault(this);
      } else {
        foundation::logMessage("*** %s: owner of %s does not reset custom parameters", "-[FluxelParameter resetToDefault]",
                               description().c_str());
      }
      break;
    default: floatValue_ = float(defaultValue_); break;
  }
}

// The owner does the loading and fills in the error. Without a handler the answer is false and
// outError is left untouched, so callers must not rely on an error being set whenever this fails.
bool FluxelParameter::loadFileFromPath(const std::string& path, foundation::Ref<foundation::Error>* outError) {
  if (auto* handler = dynamic_cast<FluxelFileSelectorHandler*>(owner_))
    return handler->fileSelectorParameterShouldLoadFileFromPath(this, path, outError);
  foundation::logMessage("*** %s: owner of %s does not load files", "-[FluxelParameter loadFileFromPath:]",
                         description().c_str());
  (void)outError;
  return false;
}

foundation::Dictionary FluxelParameter::fileDescription() const {
  if (auto* handler = dynamic_cast<FluxelFileSelectorHandler*>(owner_)) {
    // The handler takes a non-const parameter, hence the cast; a handler that changes the
    // parameter here would do so behind a const call.
    return handler->descriptionForFileSelectorParameter(const_cast<FluxelParameter*>(this));
  }
  return {};
}

std::string FluxelParameter::filePathDisplayString() const {
  const auto* s = fileDescription()[kFluxelParameterKey_DisplayedPath].asString();
  return s ? *s : std::string();
}

std::string FluxelParameter::fileDescriptionString() const {
  const auto* s = fileDescription()[kFluxelParameterKey_LocalizedDescription].asString();
  return s ? *s : std::string();
}

void FluxelParameter::connectionDidChangeForInput(FluxelInput* input) {
  // Passes the input's news up to the node; an owner that does not observe connections, or no
  // owner at all, lets it drop quietly.
  if (auto* observer = dynamic_cast<FluxelInputConnectionObserver*>(owner_)) observer->connectionDidChangeForInput(input);
}

// The raw fields are copied, not the values the getters answer, so a connected parameter hands on
// its own stored number and not its driver's current one.
FluxelParameter::Ref FluxelParameter::copy() const {
  auto p = make<FluxelParameter>(name_, nullptr);
  // setInput() also makes the new parameter the owner of the copied input, so the two parameters
  // never share one.
  if (input_) p->setInput(input_->copy());
  // Every field but the owner, the running generation's operand and the
  // editor's view: undo, render plans and hosts keep copies, so a copy must
  // be the same parameter (range, default, selection and texts alike).
  p->floatValue_ = floatValue_;
  p->paramType_ = paramType_;
  p->min_ = min_, p->max_ = max_, p->outToFrag_ = outToFrag_;
  p->defaultValue_ = defaultValue_, p->defaultText_ = defaultText_;
  p->str_ = str_, p->textFlags_ = textFlags_;
  p->enumItems_ = enumItems_, p->selEnumItem_ = selEnumItem_;
  p->acceptedFileTypes_ = acceptedFileTypes_;
  p->rgba_ = rgba_;
  p->allowedHostValueTypeKeys_ = allowedHostValueTypeKeys_;
  p->reqHostProps_ = reqHostProps_;
  // The range test relies on the enumerators from Float to NamedHostValue being contiguous, with
  // Custom tested apart; a type added outside that range has to be added here. An unknown type is
  // only logged, and the copy is still returned.
  const bool known = (paramType_ >= kFluxelParameterType_Float && paramType_ <= kFluxelParameterType_NamedHostValue) ||
                     paramType_ == kFluxelParameterType_Custom;  // the owner makes a custom copy's view anew
  if (!known)
    foundation::logMessage("*** %s (%s): unknown parameter type: %i", "-[FluxelParameter copyWithZone:]",
                           description().c_str(), int(paramType_));
  return p;
}
