/*
 * Picks the program text by source type, a plain copy for a scalar and the subclass's conversion
 * for a colour, and refreshes clip type and no-op state when connections change.
 */
#include "nodes/operators/FluxelColourConversionNode.h"

#include "platform/foundation/Format.h"

using foundation::format;

void FluxelColourConversionNode::nodeConnectionsWereModified() {
  updateClipNodeType();
  setIsNoOp(!connected(0));
}

std::string FluxelColourConversionNode::matrixRowText(const float* m, int row) {
  // Elements of one row lie four apart: row 1 reads m[1], m[5] and m[9].
  return format("{%f, %f, %f, 0.0}", double(m[row]), double(m[4 + row]), double(m[8 + row]));
}

std::string FluxelColourConversionNode::tableRowText(const double (*rows)[3], int row) {
  return format("{%f, %f, %f, 0.0}", rows[row][0], rows[row][1], rows[row][2]);
}

std::optional<std::string> FluxelColourConversionNode::emitProgram() {
  const std::string out = outVar(), in = inVar(0);
  if (!sourceIsColour(0)) return format("MOV%s %s, %s;\n", sat().c_str(), out.c_str(), in.c_str());
  return emitColourProgram(out, in);
}
