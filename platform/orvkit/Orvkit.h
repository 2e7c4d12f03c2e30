// Orvkit: set-up of the application-framework layer.
//
// OrvkitInitialize is called once by a host's render set-up (with two null
// arguments); calling it again does nothing. Afterwards the layer's classes
// (render contexts, surface pools, image search) work.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void OrvkitInitialize(void *reserved1, void *reserved2);
// Whether OrvkitInitialize has run in this process.
int OrvkitIsInitialized(void);

#ifdef __cplusplus
}
#endif
