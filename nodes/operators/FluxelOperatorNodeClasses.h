// The pixel-wise operator node classes, registered as one family.
#pragma once

void FluxelRegisterOperatorNodeClasses();
