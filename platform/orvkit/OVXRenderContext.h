// OVXRenderContext: what a host hands one render: input textures 0-7, host
// values by name (doubles and colours) and a property dictionary.
//
// Made by the exported render call and other hosts, read by the render
// engine. What is written under a name or index reads back unchanged; what
// was never written reads as none. Textures are retained while set. The
// context's lock makes reads and writes from several threads safe.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/kiron/KRFPClosure.h"
#include "platform/kiron/KRTextureArray.h"
#include "platform/kiron/KRTypes.h"

namespace orvkit {

class OVXRenderContext : public foundation::Object {
 public:
  OVXRenderContext() = default;
  ~OVXRenderContext() override;
  std::string className() const override { return "OVXRenderContext"; }

  // Index 0-7; another index is logged and ignored. Null clears the entry.
  void setKRTextureForIndex(KRTextureRef texture, int index);
  KRTextureRef krTextureAtIndex(int index) const;

  void setDoubleValueForParameterNamed(double value, const std::string& name);
  void setRGBAValueForParameterNamed(KRRGBA value, const std::string& name);
  std::optional<double> doubleValueForParameterNamed(const std::string& name) const;
  std::optional<KRRGBA> rgbaValueForParameterNamed(const std::string& name) const;
  // A point or vector value "name" is the two doubles "name.x" and "name.y":
  // their names when both are held, empty strings otherwise.
  void getParameterNamesForPoint(const std::string& name, std::string* xName, std::string* yName) const;
  // Whether a double or a colour is held under `name`.
  bool hasParameterNamed(const std::string& name) const;

  void setObjectForProperty(foundation::Value value, const std::string& key);
  // The value under `key`, or a null value.
  foundation::Value objectForProperty(const std::string& key) const;
  foundation::Dictionary propertyDictionary() const;

  // Sets textures 0-7 from the array's textures in its order (fewer: the rest
  // cleared; none: all cleared).
  void takeTexturesFromKRTextureArray(KRTextureArrayRef array);
  // A new array of the textures 0-7 (the caller releases it).
  KRTextureArrayRef createKRTextureArray() const;
  // A new evaluation context (the caller destroys it): "Slider n" is s_n,
  // "Color Picker n" is v_n; values never written are zero.
  KRFPClosureContextRef createKRFPClosureContext() const;

 private:
  mutable std::mutex mutex_;
  std::array<KRTextureRef, 8> textures_{};
  std::map<std::string, double> doubles_;
  std::map<std::string, KRRGBA> colors_;
  foundation::Dictionary properties_;
};

}  // namespace orvkit
