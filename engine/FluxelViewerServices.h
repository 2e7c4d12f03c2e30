// What the engine and nodes ask of the viewer: the render engine's side-bus
// delegate and the viewer's node floater controller, plus the optional
// operations that the floater controller probes on nodes. The viewer
// implements the first two; node classes implement the probes they answer.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <array>
#include <optional>

#include "engine/FluxelGraphTypes.h"

typedef struct _KRSurface* KRSurfaceRef;

class FluxelKRMultipassRender;
class FluxelNode;
class FluxelParameter;

// Called on the rendering thread when a buffered node published side data;
// the render engine does not wait for delivery to the main thread.
class FluxelSideBusDelegate {
 public:
  virtual ~FluxelSideBusDelegate() = default;
  virtual void rendererDidReceiveSideBusDataForNode(FluxelKRMultipassRender* renderer,
                                                    const foundation::Dictionary& sideBusData, FluxelNode* node) = 0;
};

// The viewer's node floater controller (main thread).
class FluxelFloaterController {
 public:
  virtual ~FluxelFloaterController() = default;
  // Hands results whose monitored tag matches the watched node to that node.
  virtual void didReceiveRenderSideResults(const foundation::Dictionary& results) = 0;
  // A parameter of the watched node changed: show or hide its floater.
  virtual void nodeParamValueChanged(FluxelParameter* param) = 0;
};

// Probed on nodes: whether the floater should show now (Levels answers it).
class FluxelImageFloaterPolicy {
 public:
  virtual ~FluxelImageFloaterPolicy() = default;
  virtual bool showImageFloater() const = 0;
};

// Probed on nodes: whether the node wants side-bus results now (Select Tone Range).
class FluxelSideBusResultsPolicy {
 public:
  virtual ~FluxelSideBusResultsPolicy() = default;
  virtual bool wantsSideBusResults() const = 0;
};

// A 3D transform as a row-major 4x4 matrix: (x, y, z, 1) -> M * (x, y, z, 1).
using FluxelOSCTransform = std::array<double, 16>;

// The viewer's side of on-screen controls: probed with dynamic_cast on the
// controller that the viewer passes to the node operations below (main thread).
class FluxelOSCController {
 public:
  virtual ~FluxelOSCController() = default;
  virtual FluxelSize imageKRSize() const = 0;  // pixels
  // Image pixels -> view points; none when the viewer has no image.
  virtual std::optional<FluxelOSCTransform> imageToViewKRTransform() const = 0;
  virtual void oscSetNeedsDisplay(bool needsDisplay) = 0;
};

// Probed on nodes: they draw on-screen controls and take the mouse in image
// pixels; `controller` is the viewer's (a FluxelOSCController).
class FluxelOSCNode {
 public:
  virtual ~FluxelOSCNode() = default;
  virtual void renderOSCInSurfaceController(KRSurfaceRef surface, foundation::Object* controller) = 0;
  virtual void mouseDownAtImagePositionController(FluxelPoint position, foundation::Object* controller) = 0;
  virtual void mouseDraggedAtImagePositionController(FluxelPoint position, foundation::Object* controller) = 0;
  virtual void mouseUpAtImagePositionController(FluxelPoint position, foundation::Object* controller) = 0;
};
