// Set-up of the application-framework layer.
#include "platform/orvkit/Orvkit.h"

#include <atomic>

namespace {
std::atomic<bool> gInitialized{false};
}

extern "C" {

void OrvkitInitialize(void*, void*) { gInitialized.store(true); }

int OrvkitIsInitialized(void) { return gInitialized.load() ? 1 : 0; }

}  // extern "C"
