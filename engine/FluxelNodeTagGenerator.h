// FluxelNodeTagGenerator: picks node tags unique within a tree.
//
// Tags lie in 4096 .. 2^31 - 4096. A proposal in that range is kept when no
// node of the tree carries it; otherwise (and for 0, the tag of a fresh node)
// random draws are tried, up to 10,000, after which the last draw is answered
// unchecked. One process-wide mutex guards the random state, made on first use.
// Called by FluxelTree::addNode; FluxelTree::adoptNode, for nodes that bring
// a tag from a document or a copy, keeps any other free tag that fits the
// archive's 32 bits as well.
#pragma once

#include <cstdint>
#include <functional>

class FluxelNodeTagGenerator {
 public:
  static constexpr int64_t kMinTag = 4096;
  static constexpr int64_t kMaxTag = 2147479552;  // 2^31 - 4096
  static constexpr int kMaxDraws = 10000;

  // `inUse` answers whether a node of the tree carries the tag.
  static int64_t availableTag(int64_t proposed, const std::function<bool(int64_t)>& inUse);
  // `stored` when it is not 0, fits 32 bits and is free; else a fresh tag.
  static int64_t keptOrAvailableTag(int64_t stored, const std::function<bool(int64_t)>& inUse);
};
