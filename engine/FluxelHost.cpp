/*
 * Keeps one lazily made host object whose dictionary the host application merges facts into and
 * the library reads. Whichever static entry point is called first builds and seeds the instance.
 * Readers get copies, so no reference into the dictionary leaves the lock.
 */
#include "engine/FluxelHost.h"

const char* const FluxelHostProperty_IsAppleFxPlug = "hostIsAppleFxPlug";
const char* const FluxelHostProperty_IsMacSharedPluginFramework = "hostIsMacSharedPluginFramework";
const char* const FluxelHostProperty_OSIsWindows = "hostOSIsWindows";
const char* const FluxelHostProperty_SupportsCanvasItems = "hostSupportsCanvasItems";
const char* const FluxelHostProperty_SupportsLiveEvents = "hostSupportsLiveEvents";

FluxelHost* FluxelHost::activeHost() {
  return activeHostMadeBy([]() { return new FluxelHost(); });
}

FluxelHost* FluxelHost::activeHostMadeBy(FluxelHost* (*factory)()) {
  // Made once, thread-safely, and kept (never released) for the life of the process.
  static FluxelHost* const instance = [factory] {
    FluxelHost* host = factory();
    // Runs after construction because a virtual call inside the base constructor would not reach a
    // HostClass override.
    host->setUpProperties();
    return host;
  }();
  return instance;
}

void FluxelHost::setActiveHostProperties(const foundation::Dictionary& properties) {
  // If this is the first call, it fixes the instance as a plain FluxelHost, and a later
  // activeHost<HostClass>() no longer chooses the class.
  activeHost()->mergeProperties(properties);
}

void FluxelHost::setUpProperties() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The override runs with the mutex held and must not call the locking readers, as std::mutex is
  // not recursive.
  properties_.set(FluxelHostProperty_IsMacSharedPluginFramework, isMacSharedPluginFramework());
}

void FluxelHost::mergeProperties(const foundation::Dictionary& properties) {
  std::lock_guard<std::mutex> lock(mutex_);
  properties_.merge(properties);
}

foundation::Dictionary FluxelHost::propertiesDict() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return properties_;
}

bool FluxelHost::boolValueForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const foundation::Value* value = properties_.find(key);
  return value && value->boolValue();
}

foundation::Value FluxelHost::propertyForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const foundation::Value* value = properties_.find(key);
  return value ? *value : foundation::Value();
}
