// Render contexts.
#include "platform/orvkit/OVXRenderContext.h"

#include "platform/foundation/Log.h"
#include "platform/kiron/KRTexture.h"
#include "platform/orvkit/OVXStandardParamName.h"

namespace orvkit {

// Holds what one render needs: eight texture slots, number and colour parameters, and a dictionary
// of properties. One mutex guards them all and is not recursive, so methods built on other methods
// must not hold it while calling them. The context owns a reference to each texture in its slots,
// taken by the setter and given up on replacement or here.
OVXRenderContext::~OVXRenderContext() {
  for (KRTextureRef t : textures_) KRTextureRelease(t);
}

void OVXRenderContext::setKRTextureForIndex(KRTextureRef texture, int index) {
  if (index < 0 || index >= 8) {
    foundation::logMessage("** OVXRenderContext setKRTexture:forIndex: index %i outside 0-7", index);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Retain comes before release: if the slot already holds this texture and has its last
  // reference, the reverse order would free it first. Slots may be null, so both calls have to
  // accept null.
  KRTextureRetain(texture);
  KRTextureRelease(textures_[index]);
  textures_[index] = texture;
}

void OVXRenderContext::takeTexturesFromKRTextureArray(KRTextureArrayRef array) {
  // A null array clears all eight slots. The setter takes the lock for each slot, so it must not
  // be held here.
  for (int i = 0; i < 8; ++i) setKRTextureForIndex(array ? KRTextureArrayAt(array, i) : nullptr, i);
}

KRTextureRef OVXRenderContext::krTextureAtIndex(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index >= 0 && index < 8 ? textures_[index] : nullptr;
}

void OVXRenderContext::setDoubleValueForParameterNamed(double value, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  doubles_[name] = value;
}

void OVXRenderContext::setRGBAValueForParameterNamed(KRRGBA value, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  colors_[name] = value;
}

void OVXRenderContext::getParameterNamesForPoint(const std::string& name, std::string* xName,
                                                 std::string* yName) const {
  const std::string x = name + ".x", y = name + ".y";
  bool both = false;
  if (!name.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A point counts only when both halves are set: with "center.x" but no "center.y", both names
    // come back empty.
    both = doubles_.count(x) && doubles_.count(y);
  }
  if (xName) *xName = both ? x : std::string();
  if (yName) *yName = both ? y : std::string();
}

bool OVXRenderContext::hasParameterNamed(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looks for the exact name, so a point stored as "center.x" and "center.y" is not found as
  // "center".
  return doubles_.count(name) || colors_.count(name);
}

std::optional<double> OVXRenderContext::doubleValueForParameterNamed(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = doubles_.find(name);
  if (it == doubles_.end()) return std::nullopt;
  return it->second;
}

std::optional<KRRGBA> OVXRenderContext::rgbaValueForParameterNamed(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = colors_.find(name);
  if (it == colors_.end()) return std::nullopt;
  return it->second;
}

void OVXRenderContext::setObjectForProperty(foundation::Value value, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (value.isNull()) {
    // Setting null removes the key, so objectForProperty gives a null value for it afterwards.
    properties_.remove(key);
  } else {
    properties_.set(key, std::move(value));
  }
}

foundation::Value OVXRenderContext::objectForProperty(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const foundation::Value* v = properties_.find(key);
  // Copies while the lock is held, because the pointer leads into the dictionary, which another
  // thread may change.
  return v ? *v : foundation::Value();
}

foundation::Dictionary OVXRenderContext::propertyDictionary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return properties_;
}

KRTextureArrayRef OVXRenderContext::createKRTextureArray() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return KRTextureArrayCreateWithTexturesAndCount(textures_.data(), 8);
}

KRFPClosureContextRef OVXRenderContext::createKRFPClosureContext() const {
  KRFPClosureContextRef context = KRFPClosureContextCreate();
  if (!context) return nullptr;
  // Parameter names count from 0 and the closure context from 1, so index 0 goes to slider 1 and
  // index 7 to slider 8. Unset parameters are skipped.
  for (int i = 0; i < 8; ++i)
    if (auto v = doubleValueForParameterNamed(OVXStandardParamName(kOVXParamKindSlider, i)))
      KRFPClosureContextSetSlider(context, i + 1, *v);
  for (int i = 0; i < 4; ++i)
    if (auto c = rgbaValueForParameterNamed(OVXStandardParamName(kOVXParamKindColorPicker, i)))
      KRFPClosureContextSetColorPicker(context, i + 1, *c);
  return context;
}

}  // namespace orvkit
