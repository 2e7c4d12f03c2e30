// Fuzz target: script package files (OVScriptedPlugin). What reads also
// writes, and the written package reads again with the same scripts.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/orvkit/OVScriptedPlugin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::Ref<foundation::Error> error;
  auto plugin = orvkit::OVScriptedPlugin::initWithData(fuzz::bytesAsText(data, size), &error);
  if (!plugin) {
    if (!error) std::abort();
    return 0;
  }
  std::optional<std::string> written = plugin->archivedData(&error);
  if (!written) return 0;  // an asset the writer cannot write back (a foreign archived class)
  auto again = orvkit::OVScriptedPlugin::initWithData(*written, &error);
  if (!again || again->scripts() != plugin->scripts() || again->nodeClass() != plugin->nodeClass()) std::abort();
  return 0;
}
