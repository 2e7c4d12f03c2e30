// FluxelArchiveReadSession: the connections of one tree being decoded.
//
// While a tree reads its keys (FluxelTree::initWithCoder), each decoded input
// hands its archived connection to the session instead of making it: the
// links are made only once the whole graph is read and checked, and only
// between ports of the tree's own nodes (and its root input). A document that
// fails halfway therefore leaves no half-connected ports behind, and a link to
// a port outside the tree never enters it. The document reader opens a
// session around the whole read, so that ports a document holds outside any
// tree link nothing (linked ports hold each other and would never be freed).
// Outside any session (a node archived on its own) inputs restore their link
// at once.
//
// One session per thread at a time; a nested tree decode stacks its own.
#pragma once

#include <utility>
#include <vector>

#include "platform/foundation/Object.h"

class FluxelInput;
class FluxelOutput;

class FluxelArchiveReadSession {
 public:
  using Link = std::pair<foundation::Ref<FluxelInput>, foundation::Ref<FluxelOutput>>;

  FluxelArchiveReadSession();
  ~FluxelArchiveReadSession();
  FluxelArchiveReadSession(const FluxelArchiveReadSession&) = delete;
  FluxelArchiveReadSession& operator=(const FluxelArchiveReadSession&) = delete;

  // The innermost session of this thread, or none.
  static FluxelArchiveReadSession* current();

  void deferConnection(FluxelInput* input, FluxelOutput* output);
  const std::vector<Link>& deferredConnections() const { return links_; }

 private:
  FluxelArchiveReadSession* previous_;
  std::vector<Link> links_;
};
