/*
 * Connects the operator node classes to the engine's two lookup tables, and is the one place here
 * that needs the header of every class it registers. Classes in the family list go to
 * FluxelNodeRegistry, while FluxelOpNode_3way goes to FluxelArchiveClasses alone. Nothing
 * registers itself during static initialisation, so the classes become known through this function
 * only when it is called. Adding an operator takes both an include above and an entry in the list.
 */
#include "nodes/operators/FluxelOperatorNodeClasses.h"

#include "engine/FluxelArchiveClasses.h"
#include "engine/FluxelNodeRegistry.h"
#include "nodes/operators/FluxelOpNode_ConvertRGBSpace.h"
#include "nodes/operators/FluxelOpNode_RGBtoXYZ.h"
#include "nodes/operators/FluxelOpNode_XYZtoRGB.h"
#include "nodes/operators/FluxelOpNode_XYZtoYxy.h"
#include "nodes/operators/FluxelOpNode_YxytoXYZ.h"
#include "nodes/operators/FluxelOpNode_XYZtoLab.h"
#include "nodes/operators/FluxelOpNode_LabtoXYZ.h"
#include "nodes/operators/FluxelOpNode_RGBtoHSV.h"
#include "nodes/operators/FluxelOpNode_HSVtoRGB.h"
#include "nodes/operators/FluxelOpNode_RGBtoYUV.h"
#include "nodes/operators/FluxelOpNode_YUVtoRGB.h"
#include "nodes/operators/FluxelOpNode_Luminance.h"
#include "nodes/operators/FluxelOpNode_LinToLog.h"
#include "nodes/operators/FluxelOpNode_LogToLin.h"
#include "nodes/operators/FluxelOpNode_Bezier.h"
#include "nodes/operators/FluxelOpNode_CubicSpline.h"
#include "nodes/operators/FluxelOpNode_3way.h"
#include "nodes/operators/FluxelConvNode_Color.h"
#include "nodes/operators/FluxelConvNode_ColorPicker.h"
#include "nodes/operators/FluxelConvNode_Float.h"
#include "nodes/operators/FluxelConvNode_FloatSlider.h"
#include "nodes/operators/FluxelConvNode_Scalar.h"
#include "nodes/operators/FluxelConvNode_ScalarFromColor.h"
#include "nodes/operators/FluxelConvNode_Switch.h"
#include "nodes/operators/FluxelOpNode_Abs.h"
#include "nodes/operators/FluxelOpNode_Add.h"
#include "nodes/operators/FluxelOpNode_AdjustHSV.h"
#include "nodes/operators/FluxelOpNode_ChannelMixer.h"
#include "nodes/operators/FluxelOpNode_Exposure.h"
#include "nodes/operators/FluxelOpNode_Gamma.h"
#include "nodes/operators/FluxelOpNode_HighlightCompression.h"
#include "nodes/operators/FluxelOpNode_Levels.h"
#include "nodes/operators/FluxelOpNode_LinToVid.h"
#include "nodes/operators/FluxelOpNode_Saturation.h"
#include "nodes/operators/FluxelOpNode_SelectRange.h"
#include "nodes/operators/FluxelOpNode_VidToLin.h"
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
#include "nodes/operators/FluxelOpNode_Composite.h"
#include "nodes/operators/FluxelOpNode_CompositeInside.h"
#include "nodes/operators/FluxelOpNode_CompositeOutside.h"
#include "nodes/operators/FluxelOpNode_Screen.h"
#include "nodes/operators/FluxelOpNode_Opacity.h"
#include "nodes/operators/FluxelOpNode_Premultiply.h"
#include "nodes/operators/FluxelOpNode_Unpremultiply.h"
#include "nodes/operators/FluxelOpNode_Checkerboard.h"
#include "nodes/operators/FluxelOpNode_Gradient.h"
#include "nodes/operators/FluxelOpNode_3DKeyer.h"
#include "nodes/operators/FluxelOpNode_ColorDifferenceKeyer.h"
#include "nodes/operators/FluxelOpNode_ColorRangeKeyer.h"
#include "nodes/operators/FluxelOpNode_LumaKeyer.h"
#include "nodes/operators/FluxelOpNode_Despill.h"
#include "nodes/operators/FluxelOpNode_Unspill.h"
#include "nodes/operators/FluxelOpNode_SetMatte.h"

// The family list holds addresses of classDescriptor functions, not descriptors, so building the
// list creates no descriptor by itself. Calling FluxelOpNode_XYZtoYxy::classDescriptor, for
// example, runs describe on its first call and stores a factory that forwards to that class's
// create with the name and tree; later calls return the same static object. The archive
// registration at the end differs in that it calls classDescriptor at once and passes the finished
// descriptor. Moving that class into the family list would change which table it is registered in,
// not just the order.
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
      &FluxelOpNode_Levels::classDescriptor,
      &FluxelOpNode_SelectRange::classDescriptor,
      &FluxelOpNode_Exposure::classDescriptor,
      &FluxelOpNode_Gamma::classDescriptor,
      &FluxelOpNode_HighlightCompression::classDescriptor,
      &FluxelOpNode_Saturation::classDescriptor,
      &FluxelOpNode_AdjustHSV::classDescriptor,
      &FluxelOpNode_LinToVid::classDescriptor,
      &FluxelOpNode_VidToLin::classDescriptor,
      &FluxelOpNode_ChannelMixer::classDescriptor,
      &FluxelOpNode_Composite::classDescriptor,
      &FluxelOpNode_CompositeInside::classDescriptor,
      &FluxelOpNode_CompositeOutside::classDescriptor,
      &FluxelOpNode_Screen::classDescriptor,
      &FluxelOpNode_Opacity::classDescriptor,
      &FluxelOpNode_Premultiply::classDescriptor,
      &FluxelOpNode_Unpremultiply::classDescriptor,
      &FluxelOpNode_Checkerboard::classDescriptor,
      &FluxelOpNode_Gradient::classDescriptor,
      &FluxelOpNode_3DKeyer::classDescriptor,
      &FluxelOpNode_ColorDifferenceKeyer::classDescriptor,
      &FluxelOpNode_ColorRangeKeyer::classDescriptor,
      &FluxelOpNode_LumaKeyer::classDescriptor,
      &FluxelOpNode_Despill::classDescriptor,
      &FluxelOpNode_Unspill::classDescriptor,
      &FluxelOpNode_SetMatte::classDescriptor,
      &FluxelOpNode_ConvertRGBSpace::classDescriptor,
      &FluxelOpNode_RGBtoXYZ::classDescriptor,
      &FluxelOpNode_XYZtoRGB::classDescriptor,
      &FluxelOpNode_XYZtoYxy::classDescriptor,
      &FluxelOpNode_YxytoXYZ::classDescriptor,
      &FluxelOpNode_XYZtoLab::classDescriptor,
      &FluxelOpNode_LabtoXYZ::classDescriptor,
      &FluxelOpNode_RGBtoHSV::classDescriptor,
      &FluxelOpNode_HSVtoRGB::classDescriptor,
      &FluxelOpNode_RGBtoYUV::classDescriptor,
      &FluxelOpNode_YUVtoRGB::classDescriptor,
      &FluxelOpNode_Luminance::classDescriptor,
      &FluxelOpNode_LinToLog::classDescriptor,
      &FluxelOpNode_LogToLin::classDescriptor,
      &FluxelOpNode_Bezier::classDescriptor,
      &FluxelOpNode_CubicSpline::classDescriptor,
  });
  // Read from older documents only; not offered in the palette.
  FluxelArchiveClasses::registerNodeClass(FluxelOpNode_3way::classDescriptor());
}
