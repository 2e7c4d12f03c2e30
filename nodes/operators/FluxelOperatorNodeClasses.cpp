#include "nodes/operators/FluxelOperatorNodeClasses.h"

#include "engine/FluxelNodeRegistry.h"

void FluxelRegisterOperatorNodeClasses() {
  FluxelNodeRegistry::registerNodeClassFamily({
      // Each operator node class adds its descriptor here, e.g.
      // &FluxelOpNode_Add::classDescriptor,
  });
}
