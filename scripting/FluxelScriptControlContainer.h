// FluxelScriptControlContainer: the view that holds one script-made control.
#pragma once

#include "scripting/FluxelScriptControl.h"

// The container view of one control: frame (0, 0, width + 30, height + 8),
// the control moved by (+9, +2) inside it.
class FluxelScriptControlContainer : public foundation::Object {
 public:
  explicit FluxelScriptControlContainer(foundation::Ref<FluxelScriptControl> control);
  std::string className() const override { return "FluxelScriptControlContainer"; }
  FluxelRect frame() const { return frame_; }
  FluxelScriptControl* firstControl() const { return control_.get(); }

 private:
  foundation::Ref<FluxelScriptControl> control_;
  FluxelRect frame_{};
};
