/*
 * Keeps the shared registry pointer in an atomic, so threads may read it while another replaces
 * it.
 */
#include "engine/FluxelScriptedNodeServices.h"

#include <atomic>

namespace {
std::atomic<FluxelScriptPluginRegistry*> sharedRegistry{nullptr};
}

FluxelScriptPluginRegistry* FluxelScriptPluginRegistry::shared() { return sharedRegistry.load(); }
void FluxelScriptPluginRegistry::setShared(FluxelScriptPluginRegistry* registry) { sharedRegistry.store(registry); }
