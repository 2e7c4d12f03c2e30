#include "nodes/buffered/FluxelBufferedNodeClasses.h"

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelNodeRegistry.h"
#include "nodes/buffered/FluxelBufNode_1DBlur.h"
#include "nodes/buffered/FluxelBufNode_2DMinMax.h"
#include "nodes/buffered/FluxelBufNode_3x3Conv.h"
#include "nodes/buffered/FluxelBufNode_2DTransform.h"
#include "nodes/buffered/FluxelBufNode_3DTransform.h"
#include "nodes/buffered/FluxelBufNode_GaussianBlur.h"
#include "nodes/buffered/FluxelBufNode_PlaceOver.h"
#include "nodes/buffered/FluxelBufNode_LUT.h"
#include "nodes/buffered/FluxelOpNode_Crop.h"
#include "nodes/buffered/FluxelOpNode_LinearSegCurve.h"

void FluxelRegisterBufferedNodeClasses() {
  FluxelNodeRegistry::registerNodeClassFamily({
      &FluxelBufNode_GaussianBlur::classDescriptor,
      &FluxelBufNode_1DBlur::classDescriptor,
      &FluxelBufNode_2DMinMax::classDescriptor,
      &FluxelBufNode_3x3Conv::classDescriptor,
      &FluxelBufNode_2DTransform::classDescriptor,
      &FluxelBufNode_3DTransform::classDescriptor,
      &FluxelBufNode_PlaceOver::classDescriptor,
      &FluxelOpNode_Crop::classDescriptor,
      &FluxelBufNode_LUT::classDescriptor,
  });
  FluxelArchiveClasses::registerHiddenNodeClass(FluxelOpNode_LinearSegCurve::classDescriptor());
}
