// The buffered image node classes (nodes that render passes of their own
// through the render session), registered as one family.
#pragma once

void FluxelRegisterBufferedNodeClasses();
