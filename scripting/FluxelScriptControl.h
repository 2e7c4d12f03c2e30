// FluxelScriptControl: the headless model of a control that an interface
// definition makes (label, input field, push button, segmented button).
//
// The node keeps what its actions read (name, tag, text, title, state,
// selected segment) and the geometry a user interface kit draws from. Until
// the Qt kit draws them, the metrics are fixed: 7 pixels per character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/FluxelGraphTypes.h"
#include "platform/foundation/Object.h"

class FluxelScriptControl : public foundation::Object {
 public:
  enum class Kind { Label, InputField, PushButton, SegmentedButton };

  FluxelScriptControl(Kind kind, std::string name, int64_t tag);
  std::string className() const override;

  static foundation::Ref<FluxelScriptControl> labelWithString(const std::string& text, const std::string& name);
  static foundation::Ref<FluxelScriptControl> textFieldWithWidthInCharacters(int characters, const std::string& name);
  static foundation::Ref<FluxelScriptControl> pushButtonWithLabel(const std::string& title, const std::string& name);
  static foundation::Ref<FluxelScriptControl> segmentedButtonWithLabels(std::vector<std::string> labels,
                                                                      const std::string& name);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  // Text of labels and input fields; the title of push buttons.
  const std::string& stringValue() const { return text_; }
  // The first of setStringValue, setString, setTitle that the control answers;
  // false for a segmented button, which takes none.
  bool setTextByFirstSetter(const std::string& text);
  int64_t state() const { return state_; }
  void setState(int64_t state) { state_ = state; }
  const std::vector<std::string>& segmentTitles() const { return titles_; }
  int64_t selectedSegment() const { return selectedSegment_; }
  void setSelectedSegment(int64_t segment) { selectedSegment_ = segment; }
  // 1: any number of segments may be selected; 0: one.
  int trackingMode() const { return trackingMode_; }
  void setTrackingMode(int mode) { trackingMode_ = mode; }
  FluxelRect frame() const { return frame_; }
  void setFrame(FluxelRect frame) { frame_ = frame; }
  // Whether the control stretches with its container's width.
  bool widthSizable() const { return kind_ == Kind::Label || kind_ == Kind::InputField; }
  bool flexibleRightMargin() const { return kind_ == Kind::PushButton; }

 private:
  Kind kind_;
  std::string name_;
  int64_t tag_;
  std::string text_;
  int64_t state_ = 0;
  std::vector<std::string> titles_;
  int64_t selectedSegment_ = -1;
  int trackingMode_ = 0;
  FluxelRect frame_{};
};
