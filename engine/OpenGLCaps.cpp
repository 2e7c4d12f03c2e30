// The exported probe functions and the choice of provider behind them.
#include "engine/OpenGLCaps.h"

#include <atomic>
#include <exception>

#include "engine/OpenGLCapsProbe.h"
#include "platform/kiron/caps/OpenGLCapsProvider.h"
#include "platform/foundation/Log.h"
#include "platform/kiron/caps/KironOpenGLCapsProvider.h"

namespace {

std::atomic<OpenGLCapsProvider*> gProvider{nullptr};

void logFailure(const char* function, const std::exception* e) {
  foundation::logMessage("*** %s: %s", function, e ? e->what() : "unknown exception");
}

}  // namespace

void setOpenGLCapsProvider(OpenGLCapsProvider* provider) { gProvider.store(provider); }

OpenGLCapsProvider& currentOpenGLCapsProvider() {
  OpenGLCapsProvider* provider = gProvider.load();
  return provider ? *provider : KironOpenGLCapsProvider::shared();
}

extern "C" void CheckOpenGLCaps(uint32_t maxRecords, OpenGLCapsRecord* records, uint32_t* outCount) {
  // Without a place for the count the caller could not tell which records are valid.
  if (!outCount) return;
  *outCount = 0;
  try {
    OpenGLCapsProbe probe(currentOpenGLCapsProvider());
    *outCount = probe.check(maxRecords, records);
  } catch (const std::exception& e) {
    logFailure("CheckOpenGLCaps", &e);
  } catch (...) {
    logFailure("CheckOpenGLCaps", nullptr);
  }
}

extern "C" unsigned char HaveOpenGLCapsChanged(const OpenGLCapsRecord* records, uint32_t count) {
  try {
    OpenGLCapsProbe probe(currentOpenGLCapsProvider());
    return probe.haveChanged(records, count) ? 1 : 0;
  } catch (const std::exception& e) {
    logFailure("HaveOpenGLCapsChanged", &e);
  } catch (...) {
    logFailure("HaveOpenGLCapsChanged", nullptr);
  }
  return 1;  // unknown state: let the host probe again
}
