/*
 * Makes control models whose frames are computed from text lengths and fixed paddings instead of
 * font metrics, so that layout works without a user interface kit. The four factories fill in
 * name, text and frame and leave the tag at 0; the code that turns a control into a parameter sets
 * the tag later. Text then changes through one setter that refuses segmented buttons.
 */
#include "scripting/FluxelScriptControl.h"

namespace {
// Multiplied by the length of the string in bytes: the label "Hello" becomes 7 * 5 + 6 = 41 wide.
constexpr double kCharWidth = 7;
}

FluxelScriptControl::FluxelScriptControl(Kind kind, std::string name, int64_t tag)
    : kind_(kind), name_(std::move(name)), tag_(tag) {}

std::string FluxelScriptControl::className() const {
  switch (kind_) {
    case Kind::Label: return "FluxelScriptLabel";
    case Kind::InputField: return "FluxelScriptInputField";
    case Kind::PushButton: return "FluxelScriptPushButton";
    case Kind::SegmentedButton: return "FluxelScriptSegmentedButton";
  }
  // Reached for a value outside the enumeration; the switch has no default, so compilers can warn
  // when a new kind lacks a case.
  return "FluxelScriptControl";
}

foundation::Ref<FluxelScriptControl> FluxelScriptControl::labelWithString(const std::string& text,
                                                                         const std::string& name) {
  auto c = foundation::make<FluxelScriptControl>(Kind::Label, name, 0);
  c->text_ = text;
  c->frame_ = {{0, 0}, {kCharWidth * double(text.size()) + 6, 17}};
  return c;
}

// The width depends on the requested count, not on a text: 64 characters give 7 * 64 + 6 = 454.
foundation::Ref<FluxelScriptControl> FluxelScriptControl::textFieldWithWidthInCharacters(int characters,
                                                                                        const std::string& name) {
  auto c = foundation::make<FluxelScriptControl>(Kind::InputField, name, 0);
  c->frame_ = {{0, 0}, {kCharWidth * characters + 6, 22}};
  return c;
}

// "Click me" has 8 characters and gives a width of 7 * 8 + 24 = 80.
foundation::Ref<FluxelScriptControl> FluxelScriptControl::pushButtonWithLabel(const std::string& title,
                                                                             const std::string& name) {
  auto c = foundation::make<FluxelScriptControl>(Kind::PushButton, name, 0);
  c->text_ = title;
  c->frame_ = {{0, 0}, {kCharWidth * double(title.size()) + 24, 32}};
  return c;
}

// Each segment adds its own padding: the labels "1", "2" and "3" give 3 * (7 + 16) = 69. The width
// is summed before the labels are moved into the control.
foundation::Ref<FluxelScriptControl> FluxelScriptControl::segmentedButtonWithLabels(std::vector<std::string> labels,
                                                                                   const std::string& name) {
  auto c = foundation::make<FluxelScriptControl>(Kind::SegmentedButton, name, 0);
  double width = 0;
  for (const auto& l : labels) width += kCharWidth * double(l.size()) + 16;
  c->titles_ = std::move(labels);
  c->frame_ = {{0, 0}, {width, 24}};
  return c;
}

// The frame keeps the size computed from the first text.
bool FluxelScriptControl::setTextByFirstSetter(const std::string& text) {
  if (kind_ == Kind::SegmentedButton) return false;
  text_ = text;
  return true;
}
