#include "nodes/buffered/FluxelBufferedNodeClasses.h"

#include "engine/FluxelNodeRegistry.h"

void FluxelRegisterBufferedNodeClasses() {
  FluxelNodeRegistry::registerNodeClassFamily({});
}
