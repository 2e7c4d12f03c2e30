// The vector math nodes: program text of every form, pass-through and the
// rotation rows (constant and per-pixel Z, in place and not).
#include <gtest/gtest.h>

#include "engine/FluxelProgramDialect.h"
#include "nodes/operators/FluxelOpNode_Distance3D.h"
#include "nodes/operators/FluxelOpNode_DotProduct3.h"
#include "nodes/operators/FluxelOpNode_NormalizeVector.h"
#include "nodes/operators/FluxelOpNode_Rotate3D.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

// Asks single vector nodes for their text and compares it exactly, so register numbers matter as
// much as opcodes. Sources are named first, in the order they were made, and the node's output
// takes the next number: adding a source shifts the output from var2 to var3. Shared sources force
// a fresh output variable, while unshared ones allow the node to work in place.
TEST(Distance3D, FormsAndPassThrough) {
  OperatorTestGraph g;
  FluxelNode* d = g.add(FluxelOpNode_Distance3D::create("d", nullptr));
  EXPECT_EQ(g.text(d), std::nullopt);
  TestNode* a = g.colour();
  g.connect(a, d, 0);
  EXPECT_TRUE(d->isNoOp());  // a lone colour passes through
  EXPECT_EQ(g.variable(d), "var1");
  g.setBool(d, 0, true);
  EXPECT_EQ(d->nodeType(), kFluxelNodeType_ClippingOperator);
  // Clipping ends the pass-through, because the value now has to be saturated by an instruction.
  EXPECT_EQ(g.text(d), "MOV_SAT var2.x, var1; \n");
  g.connect(g.colour(), d, 1);
  // Subtract, dot the difference with itself, then take the square root as a power of 0.5. Just
  // the last step saturates, so the squared length is not clamped early.
  EXPECT_EQ(g.text(d), "SUB temp1, var1, var2; \nDP3 temp1.r, temp1, temp1; \nPOW_SAT var3.x, temp1.r, 0.5; \n");
  OperatorTestGraph h;
  FluxelNode* lone = h.add(FluxelOpNode_Distance3D::create("d", nullptr));
  h.connect(h.scalar(), lone, 1);
  EXPECT_FALSE(lone->isNoOp());  // a lone scalar is copied
  EXPECT_EQ(h.text(lone), "MOV var2.x, var1.x; \n");
}

TEST(DotProduct3, FormsAndPassThrough) {
  OperatorTestGraph g;
  FluxelNode* dp = g.add(FluxelOpNode_DotProduct3::create("dp", nullptr));
  EXPECT_EQ(g.text(dp), "");  // never fails: without inputs it is a no-op
  g.connect(g.colour(), dp, 1);
  EXPECT_EQ(g.variable(dp), "var1");
  g.connect(g.colour(), dp, 0);
  // Operands follow the input index, not the order of connection: input 1 was connected first and
  // is var1, so var2 on input 0 comes first.
  EXPECT_EQ(g.text(dp), "DP3 var3.x, var2, var1;\n");
}

TEST(NormalizeVector, LengthOnlyWhenUsedAndAlphaUnlessInPlace) {
  struct Case {
    const char* label;
    // lengthUsed decides whether output 1, the length, gets a consumer.
    bool shared, lengthUsed;
    std::string text;
  };
  // RSQ leaves one over the length, which scales xyz; RCP turns it back into the length only if
  // something reads it. Working in place overwrites just var1.xyz, so alpha is already there and
  // needs no MOV.
  const Case cases[] = {
      {"fresh, length unused", true, false, "DP3 var3.x, var1, var1;\nRSQ var3.x, var3.x;\nMUL var2.xyz, var1, var3.x;\n"
                                            "MOV var2.a, var1.a;\n"},
      {"fresh, length used", true, true, "DP3 var3.x, var1, var1;\nRSQ var3.x, var3.x;\nMUL var2.xyz, var1, var3.x;\n"
                                         "MOV var2.a, var1.a;\nRCP var3.x, var3.x;\n"},
      {"in place", false, false, "DP3 var2.x, var1, var1;\nRSQ var2.x, var2.x;\nMUL var1.xyz, var1, var2.x;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* n = g.add(FluxelOpNode_NormalizeVector::create("n", nullptr));
    g.connect(g.colour(c.shared), n, 0);
    if (c.lengthUsed) {
      FluxelNode* consumer = g.add(TestNode::make("use", 1, 1, kFluxelPortDataType_Scalar));
      consumer->connectInputAtIndexToNodeOutputIndex(0, n, 1);
    }
    EXPECT_EQ(g.text(n), c.text);
  }
  OperatorTestGraph g;
  EXPECT_EQ(g.text(g.add(FluxelOpNode_NormalizeVector::create("n", nullptr))), std::nullopt);
}

TEST(Rotate3D, ConstantRows) {
  struct Case {
    const char* label;
    float x, y, z;
    bool shared;
    std::string text;
  };
  // Each row is one DP3 that reads all of var1. For z 90 the new red is minus green and the new
  // green is red. Signs of zero are part of the compared text, so reordering the products in the
  // node can fail these cases. In place, writing var1.r at once would spoil the green and blue
  // rows, hence temp1 and a final MOV that leaves alpha alone.
  const Case cases[] = {
      {"identity writes negative zeros", 0, 0, 0, true,
       "DP3 var2.r, var1, {1.000000, -0.000000, 0.000000, 0.0}; \n"
       "DP3 var2.g, var1, {0.000000, 1.000000, -0.000000, 0.0}; \n"
       "DP3 var2.b, var1, {0.000000, 0.000000, 1.000000, 0.0}; \nMOV var2.a, var1.a;\n"},
      {"z 90", 0, 0, 90, true,
       "DP3 var2.r, var1, {-0.000000, -1.000000, 0.000000, 0.0}; \n"
       "DP3 var2.g, var1, {1.000000, -0.000000, -0.000000, 0.0}; \n"
       "DP3 var2.b, var1, {0.000000, 0.000000, 1.000000, 0.0}; \nMOV var2.a, var1.a;\n"},
      {"in place rotates into a temporary", 0, 0, 0, false,
       "DP3 temp1.r, var1, {1.000000, -0.000000, 0.000000, 0.0}; \n"
       "DP3 temp1.g, var1, {0.000000, 1.000000, -0.000000, 0.0}; \n"
       "DP3 temp1.b, var1, {0.000000, 0.000000, 1.000000, 0.0}; \nMOV var1.rgb, temp1;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* r = g.add(FluxelOpNode_Rotate3D::create("r", nullptr));
    g.connect(g.colour(c.shared), r, 0);
    // Parameters 0, 1 and 2 are the angles about X, Y and Z, in degrees.
    g.setFloat(r, 0, c.x), g.setFloat(r, 1, c.y), g.setFloat(r, 2, c.z);
    EXPECT_EQ(g.text(r), c.text);
  }
}

TEST(Rotate3D, PerPixelZ) {
  OperatorTestGraph g;
  FluxelNode* r = g.add(FluxelOpNode_Rotate3D::create("r", nullptr));
  g.connect(g.colour(), r, 0);
  g.drive(g.scalar(), r, FluxelOpNode_Rotate3D::kZ);
  // With X and Y at zero the rows are (cos, -sin, 0), (sin, cos, 0) and (0, 0, 1), built in turn
  // in temp2. The second row keeps z and w from the first, so it writes only x and y; the third
  // must set z again.
  const std::string rows =
      "MUL temp2.x, temp1.x, 1.000000;\nMUL temp2.y, temp1.y, -1.000000;\nMOV temp2.z, 0.000000;\n"
      "MOV temp2.w, 0.000000;\nDP3 var3.r, var1, temp2;\n"
      "MUL temp2.x, temp1.y, 1.000000;\nMUL temp2.y, temp1.x, 1.000000;\nDP3 var3.g, var1, temp2;\n"
      "MUL temp2.x, temp1.y, 0.000000;\nMUL temp2.y, temp1.x, 0.000000;\nMOV temp2.z, 1.000000;\n"
      "DP3 var3.b, var1, temp2;\nMOV var3.a, var1.a;\n";
  // The factor converts degrees to radians. temp1.w holds the angle, temp1.x its cosine and
  // temp1.y its sine.
  EXPECT_EQ(g.text(r), "MUL temp1.w, var2.x, 0.017453292385;\nCOS temp1.x, temp1.w;\nSIN temp1.y, temp1.w;\n" + rows);
  // The dialect changes only how the angle is prepared; the rows are expected unchanged.
  g.tree->setOutputDialect(kFluxelProgramDialect_D3D_ps_2_0);
  EXPECT_EQ(g.text(r), "MUL temp1.w, var2.x, 0.017453292385;\nSINCOS temp3.xy, temp1.w;\nMOV temp1.x, temp3.y;\n"
                       "MOV temp1.y, temp3.x;\n" +
                           rows);
  // Non-zero X and Y take the long rows.
  g.tree->setOutputDialect(0);
  g.setFloat(r, FluxelOpNode_Rotate3D::kX, 90);
  g.setFloat(r, FluxelOpNode_Rotate3D::kY, 90);
  const std::string text = *g.text(r);
  // Only two telling lines are checked. The MAD adds a second product to the one kept in temp2.w,
  // which the short rows never need.
  EXPECT_NE(text.find("MAD temp2.x, temp1.y, -0.000000, temp2.w;\n"), std::string::npos) << text;
  // The literal 0.0 sets this apart from the short rows, which clear temp2.w with 0.000000.
  EXPECT_NE(text.find("MOV temp2.w, 0.0;\n"), std::string::npos) << text;
}

}  // namespace
