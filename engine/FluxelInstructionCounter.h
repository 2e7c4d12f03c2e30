// FluxelInstructionCounter: the instruction count of a fragment program, by
// which the pass planner decides whether a fused program stays within its
// limit.
//
// Statements end at ";". The head "!!ARBfp1.0" is skipped; a statement's
// opcode is its text up to the first white space. PARAM and TEMP (any case)
// count 0, TEX counts 2 (a texture fetch costs about two ALU instructions),
// any other opcode 1. The comment line behind the head and the first
// declaration form one statement whose opcode is "#", so every generated
// program counts one for it. Text after the last ";" ("END") is not counted.
#pragma once

#include <cstdint>
#include <string_view>

class FluxelInstructionCounter {
 public:
  static int32_t countInstructionsInProgram(std::string_view program);
};
