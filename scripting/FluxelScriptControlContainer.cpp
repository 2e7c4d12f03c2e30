/*
 * Wraps a control, which must not be null, in a larger frame: a 41 by 17 label gets a 71 by 25
 * container.
 */
#include "scripting/FluxelScriptControlContainer.h"

FluxelScriptControlContainer::FluxelScriptControlContainer(foundation::Ref<FluxelScriptControl> control)
    : control_(std::move(control)) {
  FluxelRect f = control_->frame();
  frame_ = {{0, 0}, {f.size.width + 30, f.size.height + 8}};
  control_->setFrame({{f.origin.x + 9, f.origin.y + 2}, f.size});
}
