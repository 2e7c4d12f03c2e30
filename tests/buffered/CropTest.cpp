// Crop: no-op test, program text, and renders on Mesa against a CPU crop.
#include <gtest/gtest.h>

#include "nodes/buffered/FluxelOpNode_Crop.h"
#include "tests/buffered/SingleNodeRender.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

using foundation::Ref;

namespace {

// Checks the crop node from its parameter list down to rendered pixels. Small operator graphs show
// when the node steps aside for its input and what shader text it adds; both answers change as
// edges are set or driven on the same node. The render test draws one image through a fresh node
// for each case and compares it with cropReference, which repeats the shader's arithmetic in
// float. The order left, right, top, bottom ties the parameters, the text and the cases together.
TEST(Crop, ClassFactsAndParameters) {
  const FluxelNodeClass& k = FluxelOpNode_Crop::classDescriptor();
  EXPECT_EQ(k.className(), "FluxelOpNode_Crop");
  auto node = FluxelOpNode_Crop::create("Crop", nullptr);
  ASSERT_EQ(node->parameters().size(), 4u);
  const char* names[] = {"Left", "Right", "Top", "Bottom"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(node->parameters()[size_t(i)]->name(), names[i]);
    EXPECT_EQ(node->parameters()[size_t(i)]->floatValue(), 0.0f);
  }
  EXPECT_EQ(node->nodeType(), kFluxelNodeType_Operator);
  ASSERT_EQ(node->inputCount(), 1);
  EXPECT_EQ(node->inputs()[0]->name(), "input");
}

TEST(Crop, NoopCases) {
  OperatorTestGraph g;
  TestNode* src = g.colour();
  auto* crop = g.add(FluxelOpNode_Crop::create("Crop", nullptr));
  FluxelInput* passthru = nullptr;
  EXPECT_TRUE(crop->isNoopWithPassthruInputPtr(&passthru));  // unconnected
  g.connect(src, crop, 0);
  // Cleared so that the pointer compared below must come from the next call and not from the
  // unconnected one.
  passthru = nullptr;
  EXPECT_TRUE(crop->isNoopWithPassthruInputPtr(&passthru));  // all zero
  EXPECT_EQ(passthru, crop->inputs()[0].get());
  g.setFloat(crop, FluxelOpNode_Crop::kBottom, 0.001f);
  EXPECT_FALSE(crop->isNoopWithPassthruInputPtr(&passthru));
  g.setFloat(crop, FluxelOpNode_Crop::kBottom, 0.0f);
  EXPECT_TRUE(crop->isNoopWithPassthruInputPtr(&passthru));
  // Bottom is back at 0 here, so the driver on Top is the only thing that can turn the answer to
  // false.
  g.drive(g.constant(0.0f), crop, FluxelOpNode_Crop::kTop);  // driven, even by a zero
  EXPECT_FALSE(crop->isNoopWithPassthruInputPtr(&passthru));
}

TEST(Crop, ProgramText) {
  const std::string tc = "fragment.texcoord[7]";
  {
    OperatorTestGraph g;
    TestNode* src = g.colour();
    auto* crop = g.add(FluxelOpNode_Crop::create("Crop", nullptr));
    g.connect(src, crop, 0);
    g.setFloat(crop, FluxelOpNode_Crop::kLeft, 0.25f);
    g.setFloat(crop, FluxelOpNode_Crop::kTop, 0.5f);
    // CMP takes its second operand where the first is negative, so a pixel outside an edge becomes
    // 0. With left at 0.25, x = 0.2 gives -0.05 and is cleared, while x = 0.25 gives 0 and stays.
    // The first CMP reads the input var1 and the later ones read var2, so a pixel cleared by one
    // edge stays cleared. Edges left at zero still emit their lines.
    EXPECT_EQ(g.text(crop).value_or("?"),
              "SUB temp1, " + tc + ".x, 0.250000;\nCMP var2, temp1, 0.0, var1;\n"
              "SUB temp1.x, 1.0, " + tc + ".x;\nSUB temp1, temp1.x, 0.000000;\nCMP var2, temp1, 0.0, var2;\n"
              "SUB temp1, " + tc + ".y, 0.500000;\nCMP var2, temp1, 0.0, var2;\n"
              "SUB temp1.y, 1.0, " + tc + ".y;\nSUB temp1, temp1.y, 0.000000;\nCMP var2, temp1, 0.0, var2;\n");
  }
  {
    // A driven right edge reads the driver's variable per pixel.
    OperatorTestGraph g;
    TestNode* src = g.colour();
    TestNode* right = g.scalar();
    auto* crop = g.add(FluxelOpNode_Crop::create("Crop", nullptr));
    g.connect(src, crop, 0);
    g.drive(right, crop, FluxelOpNode_Crop::kRight);
    const std::string text = g.text(crop).value_or("?");
    // The driver takes var2, which moves the result to var3, and var2.x stands where the right
    // edge's number was.
    EXPECT_EQ(text, "SUB temp1, " + tc + ".x, 0.000000;\nCMP var3, temp1, 0.0, var1;\n"
                    "SUB temp1.x, 1.0, " + tc + ".x;\nSUB temp1, temp1.x, var2.x;\nCMP var3, temp1, 0.0, var3;\n"
                    "SUB temp1, " + tc + ".y, 0.000000;\nCMP var3, temp1, 0.0, var3;\n"
                    "SUB temp1.y, 1.0, " + tc + ".y;\nSUB temp1, temp1.y, 0.000000;\nCMP var3, temp1, 0.0, var3;\n");
  }
}

// An 8 x 8 image cropped on the CPU: a pixel stays when its centre's
// normalised coordinates are inside the edges (on an edge it stays).
kirontest::Pixels cropReference(const kirontest::Pixels& src, int w, int h, double l, double r, double t, double b) {
  kirontest::Pixels out = src;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float tx = (float(x) + 0.5f) / float(w), ty = (float(y) + 0.5f) / float(h);
      // Right and bottom are measured from the far side as 1 - t, in the same order as the shader,
      // so both round alike.
      const bool keep = tx - float(l) >= 0 && (1.0f - tx) - float(r) >= 0 && ty - float(t) >= 0 &&
                        (1.0f - ty) - float(b) >= 0;
      // Alpha is cleared along with the colour.
      if (!keep)
        for (int c = 0; c < 4; ++c) out[size_t(4 * (y * w + x) + c)] = 0;
    }
  return out;
}

class CropRender : public SingleNodeRender {};

TEST_F(CropRender, MatchesTheCPUCrop) {
  const int n = 8;
  kirontest::Pixels px(size_t(4 * n * n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float* p = &px[size_t(4 * (y * n + x))];
      p[0] = 0.1f + 0.1f * float(x), p[1] = 0.05f + 0.1f * float(y), p[2] = 0.5f, p[3] = 0.75f;
    }
  setImage(n, n, px);
  // Edges are fractions of the image. Left and right at 0.6 overlap, so nothing is left. With 8
  // pixels, 0.0625 is the centre of column 0 and a bottom of 0.1875 is the centre of row 6; both
  // are exact in binary, so those pixels stay and row 7 goes.
  struct Case {
    const char* name;
    double l, r, t, b;
  } cases[] = {
      {"left 0.25", 0.25, 0, 0, 0},
      {"top 0.25 and bottom 0.5", 0, 0, 0.25, 0.5},
      {"left and right 0.6", 0.6, 0.6, 0, 0},
      {"an edge on a pixel centre", 0.0625, 0, 0, 0.1875},
  };
  for (const Case& c : cases) {
    FluxelNode* crop = build(FluxelOpNode_Crop::create("Crop", nullptr));
    const double v[4] = {c.l, c.r, c.t, c.b};
    for (int i = 0; i < 4; ++i) crop->parameters()[size_t(i)]->setFloatValue(float(v[i]));
    tree->connectionsWereModified();
    ASSERT_TRUE(render()) << c.name;
    expectPixels(cropReference(px, n, n, c.l, c.r, c.t, c.b), c.name, 1e-6);
  }
}

}  // namespace
