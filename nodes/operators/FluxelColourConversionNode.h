// FluxelColourConversionNode: what the colour-space conversion nodes share.
//
// Each of them has one colour input and converts a colour per pixel; none
// folds. A scalar source has no colour to convert, so it is copied as it is
// ("MOV" with the "_SAT" suffix where the node has "Clip to 0-1"); a colour
// source gets the node's own conversion (emitColourProgram). The no-op state
// is the base's (input 0 unconnected); nodes with "Clip to 0-1" also set
// their node type (7 while clipping, 4 otherwise). The connection type never
// changes. Subclasses are the nodes of the "Colorspace" family and Luminance.
#pragma once

#include "nodes/operators/FluxelOperatorNode.h"

class FluxelColourConversionNode : public FluxelOperatorNode {
 public:
  using FluxelOperatorNode::FluxelOperatorNode;

  void nodeConnectionsWereModified() override;

  // Row `row` of a column-order 3x3 matrix as "{%f, %f, %f, 0.0}".
  static std::string matrixRowText(const float* columnOrder, int row);
  // Row `row` of a row-major 3x3 table as "{%f, %f, %f, 0.0}".
  static std::string tableRowText(const double (*rows)[3], int row);

 protected:
  std::optional<std::string> emitProgram() final;
  // The conversion of a colour source; `in` and `out` as the frame names them.
  virtual std::string emitColourProgram(const std::string& out, const std::string& in) = 0;
  // A node that computes in its input's variable writes a temporary instead.
  std::string outOrTemp(const std::string& out, const std::string& in) { return out == in ? temp() : out; }
};
