// FluxelPassRefit: fits a planned pass (and, first, the passes it reads) to
// the instruction limit and the texture units.
//
// Split: a program pass over the limit (only limits of 999 or less count a
// pass before joining) moves its root node's last computing branch into a
// pass of its own. Join: a program pass read by exactly one input is copied
// back into its consumer while the joined program stays within the limit
// (with 8 instructions to spare before each attempt) and fewer than 8 texture
// units are needed; otherwise the attempt is undone. Finally every pass-result
// source node gets its texture unit.
//
// Called by FluxelPassPlanner on the top pass; errors are those of the planner
// (1: limit, 2: texture units).
#pragma once

#include <cstdint>

class FluxelMultipassSourceNode;
class FluxelMultipassTree;
class FluxelNode;
class FluxelPassPlanningMap;

class FluxelPassRefit {
 public:
  // `error` is required; a pass the map lists as refitted is left alone.
  static void refit(FluxelMultipassTree* pass, int32_t maxInstructions, bool attemptJoining, FluxelPassPlanningMap* map,
                    int32_t* error);

 private:
  // Returns true when the split ended this refit.
  static bool split(FluxelMultipassTree* pass, int32_t count, int32_t maxInstructions, FluxelPassPlanningMap* map,
                    int32_t* error);
  // Copies the represented pass in place of the source node; the root of the
  // copied branch, or none when it was undone or impossible.
  static FluxelNode* join(FluxelMultipassTree* pass, FluxelMultipassSourceNode* source, int32_t maxInstructions,
                          int32_t* count);
  static int32_t programCount(FluxelMultipassTree* pass);
};
