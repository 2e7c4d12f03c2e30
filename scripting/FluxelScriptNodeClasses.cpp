#include "scripting/FluxelScriptNodeClasses.h"

#include "engine/FluxelArchiveClasses.h"
#include "scripting/FluxelScriptableBufNode.h"

void FluxelRegisterScriptNodeClasses() {
  // The base class is archivable (its subclasses' documents name it as a
  // superclass) but makes no node of its own, so it is not in the palette.
  FluxelArchiveClasses::registerNodeClass(FluxelScriptableBufNode::classDescriptor());
}
