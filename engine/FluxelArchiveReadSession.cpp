/*
 * Keeps a per-thread stack of sessions, linked through previous_, and collects port pairs in the
 * current one. Sessions must end in the reverse order of their creation, on the thread that made
 * them.
 */
#include "engine/FluxelArchiveReadSession.h"

#include "engine/FluxelInput.h"
#include "engine/FluxelOutput.h"

namespace {
thread_local FluxelArchiveReadSession* currentSession = nullptr;
}  // namespace

FluxelArchiveReadSession::FluxelArchiveReadSession() : previous_(currentSession) { currentSession = this; }

FluxelArchiveReadSession::~FluxelArchiveReadSession() { currentSession = previous_; }

FluxelArchiveReadSession* FluxelArchiveReadSession::current() { return currentSession; }

void FluxelArchiveReadSession::deferConnection(FluxelInput* input, FluxelOutput* output) {
  // The references keep both ports alive until the session ends. A pair with a null side is
  // ignored.
  if (input && output) links_.emplace_back(foundation::Ref<FluxelInput>(input), foundation::Ref<FluxelOutput>(output));
}
