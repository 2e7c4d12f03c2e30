/*
 * Fills the node registry by calling the registration function of each node family in turn.
 * Threads that arrive during the first call wait until it finishes.
 */
#include "cascor/CascorNodeClasses.h"

#include <mutex>

#include "nodes/buffered/FluxelBufferedNodeClasses.h"
#include "nodes/operators/FluxelOperatorNodeClasses.h"
#include "scripting/FluxelScriptNodeClasses.h"

void CascorRegisterNodeClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    FluxelRegisterOperatorNodeClasses();
    FluxelRegisterBufferedNodeClasses();
    FluxelRegisterScriptNodeClasses();
  });
}
