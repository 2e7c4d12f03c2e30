// FluxelParameter: one user-settable value of a node.
//
// A number, switch, popup choice, text, file, colour, host-value name or a
// custom editor view. A node keeps its parameters in an ordered array and
// addresses them by index. Float and colour parameters own an input port
// through which another node may drive them per pixel; while it is connected
// the stored value is not used (floatValue answers the driver's constant, or 0).
//
// Setters notify nobody: whoever changes a value then calls the owner node's
// valueChangedForParameter(), which bumps the tree revision.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/FluxelGraphTypes.h"
#include "engine/FluxelInput.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class FluxelNode;

// What a custom parameter's view controller offers (the editor supplies one).
class FluxelParameterViewController : public foundation::Object {
 public:
  virtual void loadView() = 0;
  virtual foundation::Ref<foundation::Object> nativeView() const = 0;
};

// Name of a parameter type ("float", "rgba", ...; "(unknown type)" otherwise).
const char* FluxelStringFromParameterType(FluxelParameterType type);

class FluxelParameter : public foundation::Object, public foundation::Coding, public FluxelInputConnectionObserver {
 public:
  using Ref = foundation::Ref<FluxelParameter>;

  // Untyped: type 0, every field zero or none.
  FluxelParameter(std::string name, FluxelNode* owner);
  ~FluxelParameter() override;

  static Ref makeFloat(std::string name, FluxelNode* owner, double min, double max, double defaultValue,
                       bool wantsProgramLocalParam);
  static Ref makeBoolean(std::string name, FluxelNode* owner, bool defaultValue);
  static Ref makeRGBA(std::string name, FluxelNode* owner, FluxelRGBA defaultValue, bool wantsProgramLocalParam);
  static Ref makePopup(std::string name, FluxelNode* owner, std::vector<std::string> items, int64_t selected);
  static Ref makeCustomWithView(std::string name, FluxelNode* owner, foundation::Ref<foundation::Object> view);
  static Ref makeCustomWithViewController(std::string name, FluxelNode* owner,
                                          foundation::Ref<FluxelParameterViewController> controller);
  static Ref makeText(std::string name, FluxelNode* owner, std::string defaultText);
  static Ref makeFileSelector(std::string name, FluxelNode* owner, std::vector<std::string> acceptedFileTypes);
  static Ref makeNamedHostValueSelector(std::string name, FluxelNode* owner, std::vector<std::string> allowedTypeKeys);

  // The standard parameters of operator nodes.
  static Ref effectOpacityParamWithOwner(FluxelNode* owner);
  static Ref clipToStandardRangeParamWithOwner(FluxelNode* owner);
  static Ref affectAlphaParamWithOwner(FluxelNode* owner);

  std::string className() const override { return "FluxelParameter"; }

  // Archiving (effect documents). Default values, default text, custom views
  // and allowed host-value kinds are not archived.
  std::string archiveClassName() const override { return className(); }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
  void initWithCoder(foundation::KeyedUnarchiver& coder) override;
  // "<FluxelParameter: 0x... -- name / type>"
  std::string description() const override;

  bool isConnected() const;
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  FluxelNode* owner() const { return owner_; }
  void setOwner(FluxelNode* owner) { owner_ = owner; }
  FluxelParameterType paramType() const { return paramType_; }
  FluxelInput* input() const { return input_.get(); }
  // Holds `input` in place of the old one and becomes its owner.
  void setInput(foundation::Ref<FluxelInput> input);
  bool wantsProgramLocalParam() const { return outToFrag_; }

  // Driven by a folding node: its constant; driven otherwise: 0; else stored.
  float floatValue() const;
  double doubleValue() const { return floatValue(); }
  void setFloatValue(float v) { floatValue_ = v; }
  bool boolValue() const { return floatValue_ != 0.0f; }
  void setBoolValue(bool v) { floatValue_ = v ? 1.0f : 0.0f; }
  FluxelRGBA rgbaValue() const { return rgba_; }
  void setRGBAValue(FluxelRGBA v);
  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  double defaultValue() const { return defaultValue_; }

  const std::vector<std::string>& allowedHostValueTypeKeys() const { return allowedHostValueTypeKeys_; }
  void setAllowedHostValueTypeKeys(std::vector<std::string> keys) { allowedHostValueTypeKeys_ = std::move(keys); }

  // Program operand: "%f" of floatValue when unconnected, else the driver's variable.
  std::optional<std::string> fragProgVariableName() const;
  void setFragProgVariableName(std::optional<std::string> name) { fpVarName_ = std::move(name); }
  const std::optional<std::string>& storedFragProgVariableName() const { return fpVarName_; }

  const std::vector<std::string>& items() const { return enumItems_; }
  int64_t indexOfSelectedItem() const { return selEnumItem_; }
  // Throws AssertionFailure "item index out of bounds" outside the items.
  void setIndexOfSelectedItem(int64_t index);

  const std::vector<std::string>& acceptedFileTypes() const { return acceptedFileTypes_; }
  void setAcceptedFileTypes(std::vector<std::string> types) { acceptedFileTypes_ = std::move(types); }

  // Throws AssertionFailure when the parameter has a view controller.
  void setCustomView(foundation::Ref<foundation::Object> view);
  foundation::Object* customView() const { return customView_.get(); }
  FluxelParameterViewController* customViewController() const { return customViewCtrl_.get(); }

  void setAllowsMultilineText(bool allows);
  bool allowsMultilineText() const { return (textFlags_ & 1u) != 0; }
  void setTextParameterFlags(uint64_t flags) { textFlags_ = flags; }
  uint64_t textParameterFlags() const { return textFlags_; }
  const std::string& defaultText() const { return defaultText_; }

  // The text when set, else floatValue as "%.12f".
  std::string stringValue() const;
  void setStringValue(std::optional<std::string> s) { str_ = std::move(s); }
  const std::optional<std::string>& storedString() const { return str_; }

  void resetToDefault();

  // File operations, answered by the owner node (FluxelFileSelectorHandler).
  // Answers whether the owner loaded the file; its error through `outError`.
  bool loadFileFromPath(const std::string& path, foundation::Ref<foundation::Error>* outError = nullptr);
  std::string filePathDisplayString() const;
  std::string fileDescriptionString() const;

  void setRequiredHostPropertiesForVisibility(std::set<std::string> keys) { reqHostProps_ = std::move(keys); }
  const std::set<std::string>& requiredHostPropertiesForVisibility() const { return reqHostProps_; }

  void connectionDidChangeForInput(FluxelInput* input) override;

  // A free-standing copy (no owner; the input is copied unconnected).
  virtual Ref copy() const;

  // Raw field access for the document reader and copies.
  void setRange(double min, double max) { min_ = float(min); max_ = float(max); }
  void setDefaultValue(double v) { defaultValue_ = v; }
  void setDefaultText(std::string text) { defaultText_ = std::move(text); }
  void setParamType(FluxelParameterType type) { paramType_ = type; }
  void setWantsProgramLocalParam(bool wants) { outToFrag_ = wants; }
  void setItems(std::vector<std::string> items) { enumItems_ = std::move(items); }
  void setRawSelectedItem(int64_t index) { selEnumItem_ = index; }
  float storedFloatValue() const { return floatValue_; }

 private:
  foundation::Dictionary fileDescription() const;

  std::string name_;
  FluxelNode* owner_ = nullptr;
  float floatValue_ = 0;
  float min_ = 0, max_ = 0;
  bool outToFrag_ = false;
  std::optional<std::string> fpVarName_;
  std::optional<std::string> str_;
  std::vector<std::string> enumItems_;
  int64_t selEnumItem_ = 0;
  foundation::Ref<foundation::Object> customView_;
  foundation::Ref<FluxelParameterViewController> customViewCtrl_;
  double defaultValue_ = 0;
  std::string defaultText_;
  std::vector<std::string> acceptedFileTypes_;
  FluxelParameterType paramType_ = 0;
  foundation::Ref<FluxelInput> input_;
  std::set<std::string> reqHostProps_;
  uint64_t textFlags_ = 0;
  FluxelRGBA rgba_;
  std::vector<std::string> allowedHostValueTypeKeys_;
};
