// Keys of the render context's properties and of the side bus.
//
// The viewer names the watched node under kFluxelRenderProperty_SideBusMonitoredNodeTag
// (a number: the node's tag) before each render; hosts set the pixel aspect
// ratio and the vertical subsampling. A buffered node publishes side data
// only under the keys the render engine offers it for one call: "scriptReturn"
// to every buffered root node, "sideBusMonitoringData" only to the watched one.
#pragma once

extern const char* const kFluxelRenderProperty_SideBusMonitoredNodeTag;  // "sideBusMonitoredNodeTag"
extern const char* const kFluxelRenderProperty_PAR;                      // "pixelAspectRatio"
extern const char* const kFluxelRenderProperty_SubsamplingV;             // "subsamplingV"
extern const char* const kFluxelRenderDataKey_SideBusMonitoring;         // "sideBusMonitoringData"
extern const char* const kFluxelRenderDataKey_ScriptReturn;              // "scriptReturn"
