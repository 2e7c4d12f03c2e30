#include "engine/CascorC.h"

extern "C" CascorVersion CascorLibraryVersion(void) { return CascorVersion{2, 747}; }
