// Plug-in base and the process-wide table of installed plug-ins.
#include "platform/orvkit/OVPlugin.h"

#include "platform/foundation/Format.h"

namespace orvkit {

// Gives plug-ins their identity and keeps the one process-wide list of installed ones. Look-up and
// registration share one mutex, and registration searches for a taken identifier and appends under
// the same hold, so two threads cannot both install one identifier. The list holds a reference to
// each plug-in, and nothing here removes an entry.
OVPlugin::OVPlugin(std::string packageIdentifier, std::string pluginName)
    : packageIdentifier_(std::move(packageIdentifier)), pluginName_(std::move(pluginName)) {}

std::string OVPlugin::description() const {
  return foundation::format("<%s: %p -- %s (%s)>", className().c_str(), static_cast<const void*>(this),
                            pluginName_.c_str(), packageIdentifier_.c_str());
}

std::string OVPlugin::standardizeNameForPackageID(const std::string& name) {
  std::string out;
  bool pendingSeparator = false;
  for (unsigned char c : name) {
    char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      // The separator waits until a kept character follows, which merges runs and drops them at
      // both ends: "--A  b!" gives "a_b".
      if (pendingSeparator && !out.empty()) out += '_';
      pendingSeparator = false;
      out += lower;
    } else {
      pendingSeparator = true;
    }
  }
  if (!out.empty()) return out;
  // Only non-ASCII letters (or nothing at all): spell the code points.
  std::string spelled;
  for (size_t i = 0; i < name.size();) {
    unsigned char lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // The mask keeps the payload bits of the lead byte. For "Ü" (C3 9C) extra is 1, the mask 0x1F
    // leaves 3, and 3 << 6 | 0x1C is 0xDC, spelled "u00dc".
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    size_t j = i + 1;
    for (int k = 0; k < extra && j < name.size() && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80; ++k, ++j)
      code = (code << 6) | (static_cast<unsigned char>(name[j]) & 0x3F);
    i = j;
    if (!spelled.empty()) spelled += '_';
    spelled += foundation::format("u%04x", static_cast<unsigned>(code));
  }
  return spelled;
}

std::mutex& OVPlugin::tableLock() {
  static std::mutex lock;
  return lock;
}

// Never destroyed: plug-ins may still run while static objects go away.
std::vector<foundation::Ref<OVPlugin>>& OVPlugin::table() {
  static auto* plugins = new std::vector<foundation::Ref<OVPlugin>>();
  return *plugins;
}

foundation::Ref<OVPlugin> OVPlugin::pluginWithPackageIdentifier(const std::string& packageIdentifier) {
  std::lock_guard<std::mutex> hold(tableLock());
  for (const auto& plugin : table())
    if (plugin->packageIdentifier() == packageIdentifier) return plugin;
  return nullptr;
}

std::vector<foundation::Ref<OVPlugin>> OVPlugin::installedPlugins() {
  std::lock_guard<std::mutex> hold(tableLock());
  // The copy is made under the lock, so callers can walk it while other threads register.
  return table();
}

bool OVPlugin::registerInstalledPlugin(foundation::Ref<OVPlugin> plugin) {
  if (!plugin) return false;
  std::lock_guard<std::mutex> hold(tableLock());
  for (const auto& installed : table())
    if (installed->packageIdentifier() == plugin->packageIdentifier()) return false;
  table().push_back(std::move(plugin));
  return true;
}

}  // namespace orvkit
