// Registration of the scripted-node family (archive classes; none in the palette).
#pragma once

void FluxelRegisterScriptNodeClasses();
