// FluxelHost: the process-wide host properties.
//
// Facts about the application that loaded the library (is it an FxPlug host,
// does it support canvas items, ...), which the host sets once, normally before
// it opens the editor or renders, and which the library reads: the inspector
// shows a parameter with required host properties only when each of them reads
// YES here, and nodes consult it for features only some hosts offer.
//
// One instance lives from the first `activeHost()` or `setActiveHostProperties()`
// call until the process ends. Its dictionary starts with
// "hostIsMacSharedPluginFramework" set to YES. A mutex guards the dictionary,
// so a render thread may read while the host's main thread merges.
#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

extern const char* const FluxelHostProperty_IsAppleFxPlug;               // "hostIsAppleFxPlug"
extern const char* const FluxelHostProperty_IsMacSharedPluginFramework;  // "hostIsMacSharedPluginFramework"
extern const char* const FluxelHostProperty_OSIsWindows;                 // "hostOSIsWindows"
extern const char* const FluxelHostProperty_SupportsCanvasItems;         // "hostSupportsCanvasItems"
extern const char* const FluxelHostProperty_SupportsLiveEvents;          // "hostSupportsLiveEvents"

class FluxelHost : public foundation::Object {
 public:
  // The one instance, made as a FluxelHost on the first call of either form.
  static FluxelHost* activeHost();
  // The same, but a first call makes the instance as a HostClass (a subclass
  // that answers the fixed host facts differently); later calls answer the
  // instance already made, whatever its class.
  template <class HostClass>
  static FluxelHost* activeHost() {
    return activeHostMadeBy([]() -> FluxelHost* { return new HostClass(); });
  }

  // Merges `properties` into the active instance's dictionary: a given key
  // replaces an existing value, other keys stay.
  static void setActiveHostProperties(const foundation::Dictionary& properties);

  // A snapshot of the property dictionary.
  foundation::Dictionary propertiesDict() const;
  // The boolean value of the entry; NO when the key is absent.
  bool boolValueForKey(const std::string& key) const;
  // The entry's value, or a null value when the key is absent.
  foundation::Value propertyForKey(const std::string& key) const;

  bool isFxPlug() const { return boolValueForKey(FluxelHostProperty_IsAppleFxPlug); }
  // Fixed facts of this library build, whatever the dictionary says.
  virtual bool isMacSharedPluginFramework() const { return true; }
  virtual bool isPrivateWin32Process() const { return false; }

  std::string className() const override { return "FluxelHost"; }

 protected:
  FluxelHost() = default;

 private:
  static FluxelHost* activeHostMadeBy(FluxelHost* (*factory)());
  // Seeds the dictionary from the (possibly overridden) fixed facts.
  void setUpProperties();
  void mergeProperties(const foundation::Dictionary& properties);

  mutable std::mutex mutex_;
  foundation::Dictionary properties_;
};
