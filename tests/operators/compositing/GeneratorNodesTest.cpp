// Grid/Coordinates and Gradient: program text by style and position,
// finite numbers for zero sizes, renaming and class flags.
#include <gtest/gtest.h>

#include "nodes/operators/FluxelOpNode_Checkerboard.h"
#include "nodes/operators/FluxelOpNode_Gradient.h"
#include "tests/operators/nodes/OperatorTestGraph.h"

namespace {

using Grid = FluxelOpNode_Checkerboard;
using Gradient = FluxelOpNode_Gradient;

// Compares the fragment program text that the two generator nodes emit with exact strings, one
// table row at a time. Each row gets a new graph, connects its colour sources, sets the parameters
// and asks the graph for the node's text. The strings therefore fix the instruction order, the
// number formatting and the choice between variables and temporaries as well as the arithmetic.
// Separate tests cover the node name and the class flags, which the text does not show.
const std::string kChecker =
    "SUB %D, %D, 0.5; \nCMP %T, %D, 0.0, 1.0; \nADD %T.z, %T.x, %T.y; \nSUB %T.z, %T.z, 1.1; \n"
    "CMP %T.z, %T.z, 1.0, 0.0; \nADD %D.x, %T.x, %T.y; \nMUL %D, %D.x, %T.z; \n";

// Fills in the checkerboard text for coordinate variable `d` and temporary `t`. The program turns
// x and y into 0 or 1 by comparing them with 0.5, then keeps their sum only when it is below 1.1:
// sums 0, 1 and 2 give 0, 1 and 0, so two diagonal quarters of a tile are lit.
std::string checker(const std::string& d, const std::string& t) {
  std::string s = kChecker;
  // Both placeholders are two characters long, which is the length replaced. The search resumes
  // where the name was put in, so a name must not contain its own placeholder or the loop would
  // not end.
  for (auto [key, value] : {std::pair{std::string("%D"), d}, std::pair{std::string("%T"), t}})
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at)) s.replace(at, 2, value);
  return s;
}

struct GridCase {
  const char* label;
  std::vector<int> colours;  // colour inputs connected (input 0 unshared when `inPlace`)
  int style;
  float w, h;
  bool pixels, flip, custom;
  std::string text;
  bool inPlace = false;
};

TEST(GridCoordinates, Texts) {
  // Scaling by the tile count and keeping the fraction repeats the tile: a coordinate of 0.3
  // becomes 2.4, then 0.4.
  const std::string eights = "MUL var1, fragment.texcoord[7], { 8.000000000000, 8.000000000000, 1.0, 1.0}; \n"
                             "FRC var1, var1; \n";
  // Without pixel mode the size is a multiplier; with it the multiplier is the reciprocal, so 8
  // pixels give 0.125 and 0 gives the largest float instead of infinity. In the last row var1
  // still holds color 1 when the final LRP reads it, so the grid has to be worked out in
  // temporaries first.
  const GridCase cases[] = {
      {"defaults: black and white checkerboard", {}, 0, 8, 8, false, false, false,
       eights + checker("var1", "temp1") + "MOV var1.a, 1.0; \n"},
      {"pixel tiles divide the pixel coordinates", {}, 2, 8, 8, true, false, false,
       "MUL var1, fragment.texcoord[0], { 0.125000000000, 0.125000000000, 1.0, 1.0}; \nFRC var1, var1; \n"
       "MOV var1.a, 1.0; \n"},
      {"one tile needs no scale", {}, 2, 1, 1, false, false, false, "FRC var1, fragment.texcoord[7]; \nMOV var1.a, 1.0; \n"},
      {"a pixel size of 0 gives the largest finite scale", {}, 2, 0, 8, true, false, false,
       "MUL var1, fragment.texcoord[0], { 340282346638528859811704183484516925440.000000000000, 0.125000000000, 1.0, "
       "1.0}; \nFRC var1, var1; \nMOV var1.a, 1.0; \n"},
      {"custom coordinates ignore the pixel mode", {2}, 2, 8, 8, true, false, false,
       "MUL var2, var1, { 8.000000000000, 8.000000000000, 1.0, 1.0}; \nFRC var2, var2; \nMOV var2.a, 1.0; \n"},
      {"flipped coordinates", {}, 2, 8, 8, false, true, false,
       eights + "SUB_SAT var1.x, 1.0, var1.x; \nMOV var1.a, 1.0; \n"},
      {"2-color gradient between the colours", {0, 1}, 1, 1, 1, false, false, false,
       "FRC var3, fragment.texcoord[7]; \nADD var3.x, var3.x, var3.y; \nMUL var3, var3.x, 0.5; \n"
       "LRP var3, var3.x, var2, var1; \n"},
      {"grid in color 1's own variable draws into fresh temporaries", {0, 1}, 0, 1, 1, false, false, false,
       "FRC temp1, fragment.texcoord[7]; \n" + checker("temp1", "temp2") + "LRP var1, temp1.x, var1, var2; \n", true},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* grid = g.add(Grid::create("Grid/Coordinates", nullptr));
    for (int i : c.colours) g.connect(g.colour(!c.inPlace || i != 0), grid, i);
    g.setPopup(grid, Grid::kTileStyle, c.style);
    g.setFloat(grid, Grid::kTileWidth, c.w);
    g.setFloat(grid, Grid::kTileHeight, c.h);
    g.setBool(grid, Grid::kTileInPixels, c.pixels);
    g.setBool(grid, Grid::kFlipTiles, c.flip);
    EXPECT_EQ(g.text(grid), c.text);
    EXPECT_FALSE(grid->isNoOp());
  }
}

TEST(GridCoordinates, NamesItselfByStyleUntilRenamed) {
  OperatorTestGraph g;
  FluxelNode* grid = g.add(Grid::create("Grid/Coordinates", nullptr));
  EXPECT_EQ(grid->name(), "Grid");
  g.setPopup(grid, Grid::kTileStyle, Grid::kStyleCoordinates);
  EXPECT_EQ(grid->name(), "X/Y Coordinates");
  // A name set by hand ends the automatic naming, so the style change that follows must leave it
  // alone.
  grid->setName("mine");
  g.setPopup(grid, Grid::kTileStyle, Grid::kStyleGrid);
  EXPECT_EQ(grid->name(), "mine");
  EXPECT_TRUE(grid->isHostValueDependent());
}

struct GradientCase {
  const char* label;
  std::vector<int> colours;  // colour inputs connected, shared unless `inPlace`
  float p2, p3;
  bool horizontal, reverse, bias;
  std::string text;
  // Index of the colour input whose variable the node may overwrite; -1 matches no input, so all
  // colours are shared.
  int inPlace = -1;
};

TEST(Gradient, Texts) {
  // With positions 0.25 and 0.75 the slopes are 1/0.25 = 4 and 1/(0.75 - 0.25) = 2. At y = 0.125
  // the second ramp is -0.25, and CMP picks the first blend for a negative value, halfway from
  // colour 1 to 2; at y = 0.5 the ramp is 0.5, halfway from colour 2 to 3. That ramp is limited
  // with MIN and not _SAT because clamping at 0 would lose the sign.
  const GradientCase cases[] = {
      {"no colour is transparent black", {}, 1, 1, false, false, false, "MOV var1, { 0, 0, 0, 0 };\n"},
      {"defaults: colour 1 to colour 2 along y", {0, 1}, 1, 1, false, false, false,
       "MUL_SAT temp1, fragment.texcoord[7].y, 1.000000;\nLRP var3, temp1, var2, var1;\n"},
      {"horizontal and reversed", {0, 1}, 1, 1, true, true, false,
       "SUB temp1, 1.0, fragment.texcoord[7].x;\nMUL_SAT temp1, temp1, 1.000000;\nLRP var3, temp1, var2, var1;\n"},
      {"along the bias", {0, 1}, 0.5f, 0.5f, false, false, true,
       "MUL_SAT temp1, var3.x, 2.000000;\nLRP var4, temp1, var2, var1;\n"},
      {"unconnected colour 1 is transparent", {1}, 1, 1, false, false, false,
       "MUL_SAT temp1, fragment.texcoord[7].y, 1.000000;\nLRP var2, temp1, var1, { 0, 0, 0, 0 };\n"},
      {"colour 2 to colour 3 when position 2 is 0", {0, 1, 2}, 0, 0.5f, false, false, false,
       "MUL_SAT temp1, fragment.texcoord[7].y, 2.000000;\nLRP var4, temp1, var3, var2;\n"},
      {"both positions 0 give the largest finite slope", {0, 1}, 0, 0, false, false, false,
       "MUL_SAT temp1, fragment.texcoord[7].y, 340282346638528859811704183484516925440.000000;\n"
       "LRP var3, temp1, var2, var1;\n"},
      {"three colours", {0, 1, 2}, 0.25f, 0.75f, false, false, false,
       "MUL_SAT temp1.x, fragment.texcoord[7].y, 4.000000;\nLRP temp1, temp1.x, var2, var1;\n"
       "SUB temp2, fragment.texcoord[7].y, 0.250000;\nMUL var4, temp2, 2.000000;\nMIN var4, var4, 1.0;\n"
       "LRP temp2, var4, var3, var2;\nCMP var4, var4, temp1, temp2;\n"},
      {"three colours reversed", {0, 1, 2}, 0.25f, 0.75f, false, true, false,
       "SUB temp3, 1.0, fragment.texcoord[7].y;\nMUL_SAT temp1.x, temp3, 4.000000;\nLRP temp1, temp1.x, var2, var1;\n"
       "SUB temp2, temp3, 0.250000;\nMUL var4, temp2, 2.000000;\nMIN var4, var4, 1.0;\n"
       "LRP temp2, var4, var3, var2;\nCMP var4, var4, temp1, temp2;\n"},
      {"three colours in colour 2's variable", {0, 1, 2}, 0.25f, 0.75f, false, false, false,
       "MUL_SAT temp1.x, fragment.texcoord[7].y, 4.000000;\nLRP temp1, temp1.x, var2, var1;\n"
       "SUB temp2, fragment.texcoord[7].y, 0.250000;\nMUL temp3, temp2, 2.000000;\nMIN temp3, temp3, 1.0;\n"
       "LRP temp2, temp3, var3, var2;\nCMP var2, temp3, temp1, temp2;\n",
       1},
  };
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.label);
    OperatorTestGraph g;
    FluxelNode* gradient = g.add(Gradient::create("g", nullptr));
    // In the last row colour 2's variable is read by both blends, so the ramp moves to temp3 and
    // var2 is written only by the final CMP.
    for (int i : c.colours) g.connect(g.colour(i != c.inPlace), gradient, i);
    // Connected after the two colours, the scalar is var3 in the expected text, and its .x
    // replaces the texture coordinate.
    if (c.bias) g.connect(g.scalar(), gradient, Gradient::kBias);
    g.setBool(gradient, Gradient::kHorizontal, c.horizontal);
    g.setBool(gradient, Gradient::kReverse, c.reverse);
    g.setFloat(gradient, Gradient::kPosition2, c.p2);
    g.setFloat(gradient, Gradient::kPosition3, c.p3);
    EXPECT_EQ(g.text(gradient), c.text);
  }
}

TEST(Gradient, IsNeverANoopAndReadsUnitEight) {
  OperatorTestGraph g;
  FluxelNode* gradient = g.add(Gradient::create("g", nullptr));
  g.tree->connectionsWereModified();
  // Even with nothing connected the node has work to do, since it writes transparent black.
  EXPECT_FALSE(gradient->isNoOp());
  EXPECT_TRUE(gradient->consumesTexUnit(8));
  EXPECT_FALSE(gradient->consumesTexUnit(0));
  EXPECT_TRUE(gradient->isHostValueDependent());
}

}  // namespace
