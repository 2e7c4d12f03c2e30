/*
 * Defines each key's text once, so that code setting a value and code reading it use the same
 * string.
 */
#include "engine/FluxelRenderKeys.h"

const char* const kFluxelRenderProperty_SideBusMonitoredNodeTag = "sideBusMonitoredNodeTag";
const char* const kFluxelRenderProperty_PAR = "pixelAspectRatio";
const char* const kFluxelRenderProperty_SubsamplingV = "subsamplingV";
const char* const kFluxelRenderDataKey_SideBusMonitoring = "sideBusMonitoringData";
const char* const kFluxelRenderDataKey_ScriptReturn = "scriptReturn";
