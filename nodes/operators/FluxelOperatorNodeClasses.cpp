#include "nodes/operators/FluxelOperatorNodeClasses.h"

#include "engine/FluxelNodeRegistry.h"
#include "nodes/operators/FluxelConvNode_Color.h"
#include "nodes/operators/FluxelConvNode_ColorPicker.h"
#include "nodes/operators/FluxelConvNode_Float.h"
#include "nodes/operators/FluxelConvNode_FloatSlider.h"
#include "nodes/operators/FluxelConvNode_Scalar.h"
#include "nodes/operators/FluxelConvNode_ScalarFromColor.h"
#include "nodes/operators/FluxelConvNode_Switch.h"
#include "nodes/operators/FluxelOpNode_Abs.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "nodes/operators/FluxelOpNode_Average.h"
#include "nodes/operators/FluxelOpNode_ChangeRange.h"
#include "nodes/operators/FluxelOpNode_Clip.h"
#include "nodes/operators/FluxelOpNode_ColorFromScalar.h"
#include "nodes/operators/FluxelOpNode_Distance3D.h"
#include "nodes/operators/FluxelOpNode_Divide.h"
#include "nodes/operators/FluxelOpNode_DotProduct3.h"
#include "nodes/operators/FluxelOpNode_Invert.h"
#include "nodes/operators/FluxelOpNode_Log.h"
#include "nodes/operators/FluxelOpNode_Max.h"
#include "nodes/operators/FluxelOpNode_Min.h"
#include "nodes/operators/FluxelOpNode_Multiply.h"
#include "nodes/operators/FluxelOpNode_NormalizeVector.h"
#include "nodes/operators/FluxelOpNode_Reciprocal.h"
#include "nodes/operators/FluxelOpNode_Rotate3D.h"
#include "nodes/operators/FluxelOpNode_ScalarExp.h"
#include "nodes/operators/FluxelOpNode_Subtract.h"
#include "nodes/operators/FluxelOpNode_SwitchChannels.h"

void FluxelRegisterOperatorNodeClasses() {
  FluxelNodeRegistry::registerNodeClassFamily({
      &FluxelOpNode_Abs::classDescriptor,
      &FluxelOpNode_Add::classDescriptor,
      &FluxelOpNode_Average::classDescriptor,
      &FluxelOpNode_Clip::classDescriptor,
      &FluxelOpNode_Divide::classDescriptor,
      &FluxelOpNode_Invert::classDescriptor,
      &FluxelOpNode_Log::classDescriptor,
      &FluxelOpNode_Max::classDescriptor,
      &FluxelOpNode_Min::classDescriptor,
      &FluxelOpNode_Multiply::classDescriptor,
      &FluxelOpNode_Reciprocal::classDescriptor,
      &FluxelOpNode_ScalarExp::classDescriptor,
      &FluxelOpNode_Subtract::classDescriptor,
      &FluxelOpNode_ChangeRange::classDescriptor,
      &FluxelOpNode_Distance3D::classDescriptor,
      &FluxelOpNode_DotProduct3::classDescriptor,
      &FluxelOpNode_NormalizeVector::classDescriptor,
      &FluxelOpNode_Rotate3D::classDescriptor,
      &FluxelConvNode_Color::classDescriptor,
      &FluxelConvNode_ColorPicker::classDescriptor,
      &FluxelConvNode_Float::classDescriptor,
      &FluxelConvNode_FloatSlider::classDescriptor,
      &FluxelConvNode_Scalar::classDescriptor,
      &FluxelConvNode_ScalarFromColor::classDescriptor,
      &FluxelOpNode_ColorFromScalar::classDescriptor,
      &FluxelOpNode_SwitchChannels::classDescriptor,
      &FluxelConvNode_Switch::classDescriptor,
  });
}
