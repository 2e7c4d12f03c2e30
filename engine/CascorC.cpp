/*
 * Answers the C interface's version query from the version constants, as a plain struct.
 */
#include "engine/CascorC.h"

#include "engine/CascorVersion.h"

extern "C" CascorVersion CascorLibraryVersion(void) { return CascorVersion{kCascorVersionMajor, kCascorVersionMinor}; }
