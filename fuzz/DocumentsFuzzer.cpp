// Fuzz target: effect documents read through treeFromDotCascorXMLData, with
// no delegate (as the C interface reads them). Every tree that reads has its
// program text generated and is written and read back (EngineFuzzSupport.h:
// large trees are only read, and one input in eight is written back).
#include <cstdint>

#include "EngineFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::Ref<foundation::Error> error;
  foundation::Ref<FluxelTree> tree = FluxelDocument::treeFromDotCascorXMLData(fuzz::bytesAsText(data, size), nullptr,
                                                                              &error);
  if (!tree) return 0;
  fuzz::useTree(*tree, data, size);
  return 0;
}
