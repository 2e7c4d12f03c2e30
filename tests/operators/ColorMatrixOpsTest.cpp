// Colour-matrix functions: published colour-science values, element orders,
// inversion and its singular case, Bradford adaptation, aliasing of outputs.
#include "nodes/operators/ColorMatrixOps.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Matrix = std::array<float, 16>;
using Rows3 = std::array<std::array<double, 3>, 3>;

// Output matrices are filled with this before a call, so an element the function skips still reads
// 42.5 and differs from one it set to zero. The value is exact in binary, so EXPECT_EQ can test
// for it.
constexpr float kSentinel = 42.5f;

Matrix filled(float value) {
  Matrix m;
  m.fill(value);
  return m;
}

// Element (r, c) of a column-order matrix.
float columnOrder(const Matrix& m, int r, int c) { return m[4 * c + r]; }
// Element (r, c) of a row-order matrix.
float rowOrder(const Matrix& m, int r, int c) { return m[4 * r + c]; }

// Only the 3x3 block is compared, and the expected values are written in printed row order
// whatever the storage order of m.
void expectColumnOrderNear(const Matrix& m, const Rows3& rows, double tolerance, const std::string& what) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(columnOrder(m, r, c), rows[r][c], tolerance) << what << " row " << r << " column " << c;
}

// Row-order counterpart, needed for ChromaticAdaptationMatrix. An identity passes in either order,
// so only an asymmetric expectation can reveal a swapped layout.
void expectRowOrderNear(const Matrix& m, const Rows3& rows, double tolerance, const std::string& what) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(rowOrder(m, r, c), rows[r][c], tolerance) << what << " row " << r << " column " << c;
}

// Everything outside the upper-left 3x3 block is zero.
void expectOuterZero(const Matrix& m, const std::string& what) {
  // These seven indices are the fourth row and fourth column together, so the check holds for both
  // storage orders. It includes the corner at 15, which is zero here and not one.
  for (int i : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(m[i], 0.0f) << what << " index " << i;
}

// The x values come first and the y values second, each as red, green, blue, white, which is the
// argument order of ConvertChromaticityWhitePoint_xy_to_RGB.
struct PrimariesSet {
  const char* name;
  float xr, xg, xb, xw;
  float yr, yg, yb, yw;
  Rows3 publishedRGBtoXYZ;  // rows, as the standards print them
  // Half a unit of the last printed decimal where only rounding matters: 5e-5 for four decimals,
  // 5e-6 for five. The 3e-4 entries leave room for the different white.
  double tolerance;         // the table's rounding, or its different white
};

// RGB-to-XYZ matrices as published: IEC 61966-2-1 (sRGB, four decimals),
// Adobe RGB (1998) 4.3.5.3 (five decimals), EBU 3213 and SMPTE-C as tabulated
// by B. Lindbloom, whose D65 white (0.95047, 1, 1.08883) differs from the
// xy white here by about 2e-4 in Z.
const PrimariesSet kPrimariesSets[] = {
    {"Rec. 709 / sRGB", 0.64f, 0.30f, 0.15f, 0.3127f, 0.33f, 0.60f, 0.06f, 0.329f,
     {{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}}, 5e-5},
    {"Adobe RGB (1998)", 0.64f, 0.21f, 0.15f, 0.3127f, 0.33f, 0.71f, 0.06f, 0.329f,
     {{{0.57667, 0.18556, 0.18823}, {0.29734, 0.62736, 0.07529}, {0.02703, 0.07069, 0.99134}}}, 5e-6},
    {"EBU 3213", 0.64f, 0.29f, 0.15f, 0.3127f, 0.33f, 0.60f, 0.06f, 0.329f,
     {{{0.4306190, 0.3415419, 0.1783091}, {0.2220379, 0.7066384, 0.0713236}, {0.0201853, 0.1295504, 0.9390944}}}, 3e-4},
    {"SMPTE-C", 0.63f, 0.31f, 0.155f, 0.3127f, 0.34f, 0.595f, 0.07f, 0.329f,
     {{{0.3935891, 0.3652497, 0.1916313}, {0.2124132, 0.7010437, 0.0865432}, {0.0187423, 0.1119313, 0.9581563}}}, 3e-4},
};

// Works in two steps: the white point gives one scale factor per primary, then primaries and
// factors give the matrix. The sentinel fill lets expectOuterZero prove that the zeros were
// written. A non-null scalesOut must have room for three floats.
Matrix rgbToXYZ(const PrimariesSet& set, float* scalesOut = nullptr) {
  float s[3];
  ConvertChromaticityWhitePoint_xy_to_RGB(s, set.xr, set.xg, set.xb, set.xw, set.yr, set.yg, set.yb, set.yw);
  if (scalesOut) std::copy(s, s + 3, scalesOut);
  Matrix m = filled(kSentinel);
  RGBtoXYZColorTransformMatrixFromChromaticities(m.data(), set.xr, set.xg, set.xb, set.yr, set.yg, set.yb, s[0], s[1],
                                                 s[2]);
  return m;
}

// The three factors are the luminance of each primary and add up to 1: 0.212639 + 0.715169 +
// 0.072192 = 1.
TEST(ColorMatrixPrimaries, Rec709WithD65GivesThePublishedLuminanceFactors) {
  float s[3];
  ConvertChromaticityWhitePoint_xy_to_RGB(s, 0.64f, 0.30f, 0.15f, 0.3127f, 0.33f, 0.60f, 0.06f, 0.329f);
  EXPECT_NEAR(s[0], 0.212639, 1e-6);
  EXPECT_NEAR(s[1], 0.715169, 1e-6);
  EXPECT_NEAR(s[2], 0.072192, 1e-6);
}

TEST(ColorMatrixPrimaries, RGBtoXYZMatchesPublishedMatricesInColumnOrder) {
  for (const PrimariesSet& set : kPrimariesSets) {
    float s[3];
    Matrix m = rgbToXYZ(set, s);
    expectColumnOrderNear(m, set.publishedRGBtoXYZ, set.tolerance, set.name);
    expectOuterZero(m, set.name);
    // The Y row is the scale factors themselves.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(columnOrder(m, 1, j), s[j]) << set.name;
  }
}

// RGB (1, 1, 1) picks up each row's sum, which must be the white's XYZ at Y = 1. This needs no
// published table, so the tolerance can be far tighter than in the test above.
TEST(ColorMatrixPrimaries, RGBWhiteMapsToTheWhitePointsXYZ) {
  for (const PrimariesSet& set : kPrimariesSets) {
    Matrix m = rgbToXYZ(set);
    // XYZ of a chromaticity at Y = 1 is (x/y, 1, (1 - x - y)/y). For 0.3127, 0.329 that is about
    // (0.95046, 1, 1.08906). The double operands keep the reference from being rounded to float.
    const double white[3] = {set.xw / double(set.yw), 1.0, (1.0 - set.xw - set.yw) / set.yw};
    for (int r = 0; r < 3; ++r) {
      double sum = columnOrder(m, r, 0) + columnOrder(m, r, 1) + columnOrder(m, r, 2);
      EXPECT_NEAR(sum, white[r], 2e-6) << set.name << " row " << r;
    }
  }
}

// The inverse writes the 3x3 block and zeros at 12 to 14, but leaves 3, 7, 11 and 15 alone. A
// caller who needs a complete 4x4 matrix must set those four beforehand.
TEST(ColorMatrixPrimaries, XYZtoRGBInvertsAndKeepsTheCallersFourthColumn) {
  for (const PrimariesSet& set : kPrimariesSets) {
    float s[3];
    Matrix forward = rgbToXYZ(set, s);
    Matrix inverse = filled(kSentinel);
    XYZtoRGBColorTransformMatrixFromChromaticities(inverse.data(), set.xr, set.xg, set.xb, set.yr, set.yg, set.yb,
                                                   s[0], s[1], s[2]);
    for (int i : {3, 7, 11, 15}) EXPECT_EQ(inverse[i], kSentinel) << set.name << " index " << i;
    for (int i : {12, 13, 14}) EXPECT_EQ(inverse[i], 0.0f) << set.name << " index " << i;

    Matrix product;
    // The forward matrix is applied first and the inverse second. The sentinels still in the
    // inverse only reach elements 3, 7, 11 and 15 of the product, which the 3x3 comparison does
    // not read.
    matmul4(product.data(), inverse.data(), forward.data());
    expectColumnOrderNear(product, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1e-6, set.name);
  }
}

TEST(ColorMatrixPrimaries, CollinearPrimariesLeaveTheInverseUntouchedAndGiveZeroFactors) {
  // Red, green and blue on one line of the chromaticity diagram.
  Matrix out = filled(kSentinel);
  // The points (0.2, 0.2), (0.3, 0.3) and (0.4, 0.4) lie on y = x, so their triangle has no area
  // and the matrix has no inverse.
  XYZtoRGBColorTransformMatrixFromChromaticities(out.data(), 0.2f, 0.3f, 0.4f, 0.2f, 0.3f, 0.4f, 1, 1, 1);
  EXPECT_EQ(out, filled(kSentinel));

  // The two functions signal the same failure differently: the inversion leaves its output as it
  // was, while this one overwrites all three factors with zero.
  float s[3] = {kSentinel, kSentinel, kSentinel};
  ConvertChromaticityWhitePoint_xy_to_RGB(s, 0.2f, 0.3f, 0.4f, 0.3127f, 0.2f, 0.3f, 0.4f, 0.329f);
  for (float v : s) EXPECT_EQ(v, 0.0f);
}

// X is Y·x/y and Z is Y·(1 - x - y)/y. For the first case 0.5 · 0.3127 / 0.329 = 0.475228. With Y
// = 0 the result is black whatever the chromaticity, and Y itself must come through bit for bit.
TEST(ColorMatrixYxy, XYZfromYxy) {
  struct Case {
    float Y, x, y;
    double X, Z;
  };
  const Case cases[] = {
      {0.5f, 0.3127f, 0.329f, 0.475228, 0.544529},
      {1.0f, 0.3457f, 0.3585f, 0.964296, 0.825105},
      {0.0f, 0.64f, 0.33f, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    float out[3];
    XYZfromYxy(out, c.Y, c.x, c.y);
    EXPECT_NEAR(out[0], c.X, 1e-6) << c.x << ", " << c.y;
    EXPECT_EQ(out[1], c.Y);
    EXPECT_NEAR(out[2], c.Z, 1e-6) << c.x << ", " << c.y;
  }
}

// --- Inversion.

struct InvertibleCase {
  const char* name;
  Matrix m;  // A[r][c] at 4r + c, translation at 12..14
};

// The last entry has a determinant of about 1e-12 and must still invert. Its partner among the
// singular cases, at about 1e-13, must not, so the two pin the threshold from both sides.
const InvertibleCase kInvertible[] = {
    {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"scale and shear", {2, 0.5f, 0, 0, 0, 3, 0, 0, 1, 0, 4, 0, 0, 0, 0, 1}},
    {"negative determinant with translation", {0, 1, 0, 0, 1, 0, 0, 0, 0.25f, 0.5f, -2, 0, 3, -4, 5, 1}},
    {"mixing weights", {0.9f, 0.1f, 0.2f, 0, 0.05f, 0.8f, 0.1f, 0, 0.05f, 0.1f, 0.7f, 0, 0.1f, 0.2f, 0.3f, 1}},
    {"just above the threshold", {1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1}},
};

// Applies the affine matrix to a point written as a row vector: p . A + t.
std::array<double, 3> applyAffine(const Matrix& m, const std::array<double, 3>& p) {
  // Sums in double so that the error measured is the matrix's own. It never reads elements 3, 7,
  // 11 and 15, so an inverse that still holds sentinels there can be passed in.
  std::array<double, 3> q{};
  for (int c = 0; c < 3; ++c) q[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
  return q;
}

TEST(ColorMatrixInvert, RoundTripsPointsAndKeepsTheFourthColumn) {
  for (const InvertibleCase& c : kInvertible) {
    Matrix inverse = filled(kSentinel);
    ASSERT_EQ(invert_matrix_3d_general(c.m.data(), inverse.data()), 1) << c.name;
    for (int i : {3, 7, 11, 15}) EXPECT_EQ(inverse[i], kSentinel) << c.name << " index " << i;

    // Three different magnitudes and a negative sign, so a swapped axis or a lost sign cannot
    // cancel out in the round trip.
    const std::array<double, 3> p = {0.3, -0.7, 1.9};
    std::array<double, 3> back = applyAffine(inverse, applyAffine(c.m, p));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-5 * (1 + std::abs(p[i]))) << c.name << " axis " << i;
  }
}

TEST(ColorMatrixInvert, InPlaceGivesTheSameInverse) {
  for (const InvertibleCase& c : kInvertible) {
    // Starts as a copy of the input and not as sentinels, because the function leaves the fourth
    // column alone. Both results then hold the same values there and the whole matrices can be
    // compared.
    Matrix separate = c.m;
    ASSERT_EQ(invert_matrix_3d_general(c.m.data(), separate.data()), 1);
    Matrix inPlace = c.m;
    ASSERT_EQ(invert_matrix_3d_general(inPlace.data(), inPlace.data()), 1);
    EXPECT_EQ(inPlace, separate) << c.name;
  }
}

TEST(ColorMatrixInvert, SingularBlockAnswersZeroAndWritesNothing) {
  // The answer depends on the 3x3 block alone: the zero-row case has a translation and a corner of
  // 1 and still counts as singular. In the dependent-columns case the second column is twice the
  // first, while no two rows are multiples of each other.
  const InvertibleCase singular[] = {
      {"zero", filled(0.0f)},
      {"zero row", {1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6, 0, 1, 1, 1, 1}},
      {"equal rows", {1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"dependent columns", {1, 2, 3, 0, 2, 4, 6.5f, 0, 3, 6, 1, 0, 0, 0, 0, 1}},
      {"below the threshold", {1e-5f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1}},
  };
  for (const InvertibleCase& c : singular) {
    Matrix out = filled(kSentinel);
    EXPECT_EQ(invert_matrix_3d_general(c.m.data(), out.data()), 0) << c.name;
    EXPECT_EQ(out, filled(kSentinel)) << c.name;
  }
}

// --- Bradford adaptation.

// Unit-luminance XYZ of the daylight whites, by white index 0..6.
std::array<double, 3> daylightXYZ(int index) {
  // Row order must follow the white indexes that ChromaticAdaptationMatrix takes, since the tests
  // use one index for both.
  static const double xy[7][2] = {{0.312779, 0.329183}, {0.382344, 0.383766}, {0.362089, 0.370870},
                                  {0.345741, 0.358666}, {0.332502, 0.347608}, {0.321692, 0.337798},
                                  {0.305357, 0.321646}};
  const double x = xy[index][0], y = xy[index][1];
  return {x / y, 1.0, (1 - x - y) / y};
}

Matrix adaptation(int from, int to) {
  Matrix m = filled(kSentinel);
  ChromaticAdaptationMatrix(m.data(), from, to);
  return m;
}

// The expected matrix is asymmetric, which fixes the layout: 0.063219 belongs at index 2 and
// 0.012309 at index 8. The large last diagonal element raises Z from about 0.824 to about 1.088.
TEST(ColorMatrixBradford, FiveThousandToSixtyFiveHundredKelvinInRowOrder) {
  Matrix m = adaptation(3, 0);
  expectRowOrderNear(m,
                     {{{0.955558, -0.023056, 0.063219}, {-0.028310, 1.009961, 0.021025}, {0.012309, -0.020501, 1.330217}}},
                     1.5e-6, "5000 K to 6500 K");
  expectOuterZero(m, "5000 K to 6500 K");
}

TEST(ColorMatrixBradford, SameWhiteGivesIdentityUpToTheStoredInverse) {
  // The first pair spells out the element type for the braced ones after it. 7 and -1 lie outside
  // the table and stand for index 0, so those pairs also join a white to itself.
  for (auto [from, to] : {std::pair{0, 7}, {3, 3}, {6, 6}, {-1, 0}, {1, 1}}) {
    Matrix m = adaptation(from, to);
    expectRowOrderNear(m, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 2e-6, std::to_string(from) + " to " + std::to_string(to));
    expectOuterZero(m, "identity");
  }
}

TEST(ColorMatrixBradford, IndexesOutsideTheTableMean6500K) {
  const Matrix reference = adaptation(3, 0);
  // 7 is the first index past the seven entries. The comparison is exact, so an outside index must
  // take the same path as 0; the last line checks this for the source side too.
  for (int alias : {7, -1, 100}) EXPECT_EQ(adaptation(3, alias), reference) << alias;
  EXPECT_EQ(adaptation(8, 5), adaptation(0, 5));
}

// Covers all 49 pairs. Adapting the source white must yield the destination white, which tests the
// matrix without a published figure.
TEST(ColorMatrixBradford, MapsEverySourceWhiteOntoTheDestinationWhite) {
  for (int from = 0; from <= 6; ++from)
    for (int to = 0; to <= 6; ++to) {
      Matrix m = adaptation(from, to);
      const auto ws = daylightXYZ(from), wd = daylightXYZ(to);
      for (int r = 0; r < 3; ++r) {
        double mapped = rowOrder(m, r, 0) * ws[0] + rowOrder(m, r, 1) * ws[1] + rowOrder(m, r, 2) * ws[2];
        EXPECT_NEAR(mapped, wd[r], 1e-5) << from << " to " << to << " component " << r;
      }
    }
}

// --- 4x4 utilities.

const Matrix kA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Sparse and asymmetric, so exchanging the factors changes the product. The entries of both
// matrices are small integers or 0.5, so sums are exact and the tests can use EXPECT_EQ.
const Matrix kB = {0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 3, 1, 0.5f, 0, 0, 1};

// Builds the product in a local that cannot overlap its inputs, which makes it the yardstick for
// the aliasing test. Row 0 of kB is (0, 1, 0, 0), so elements 0 to 3 become 5, 6, 7, 8, the second
// group of kA.
Matrix referenceProduct(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k)
      for (int m = 0; m < 4; ++m) out[4 * r + k] += b[4 * r + m] * a[4 * m + k];
  return out;
}

TEST(ColorMatrixUtilities, Matmul4AppliesBFirstInColumnOrder) {
  // a scales x by 2, b swaps x and y (column order): a . b sends (1, 0, 0) to (0, 1, 0)
  // then leaves it, and (0, 1, 0) to (1, 0, 0) then doubles it.
  const Matrix scaleX = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Matrix swapXY = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Matrix out;
  matmul4(out.data(), scaleX.data(), swapXY.data());
  // The place of the 2 shows the order. Applying a first would put it at (1, 0) and leave 1 here.
  EXPECT_EQ(columnOrder(out, 0, 1), 2.0f);
  EXPECT_EQ(columnOrder(out, 1, 0), 1.0f);
  EXPECT_EQ(columnOrder(out, 0, 0), 0.0f);
}

TEST(ColorMatrixUtilities, Matmul4AliasedOutputMatchesSeparateOutput) {
  const Matrix expected = referenceProduct(kA, kB);
  Matrix separate;
  matmul4(separate.data(), kA.data(), kB.data());
  EXPECT_EQ(separate, expected);

  Matrix a = kA, b = kB;
  matmul4(a.data(), a.data(), b.data());
  EXPECT_EQ(a, expected) << "out is a";
  // The previous call overwrote a, so it is restored before b takes its turn as the output.
  a = kA;
  matmul4(b.data(), a.data(), b.data());
  EXPECT_EQ(b, expected) << "out is b";
  Matrix both = kA;
  matmul4(both.data(), both.data(), both.data());
  EXPECT_EQ(both, referenceProduct(kA, kA)) << "out is a and b";
}

// All elements of kA differ, so one missed exchange shows. In place, both elements of a pair must
// be read before either is written.
TEST(ColorMatrixUtilities, TransposeSeparateAndInPlace) {
  Matrix expected;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) expected[4 * r + c] = kA[4 * c + r];
  Matrix out;
  transpose_matrix_4x4(out.data(), kA.data());
  EXPECT_EQ(out, expected);
  Matrix inPlace = kA;
  transpose_matrix_4x4(inPlace.data(), inPlace.data());
  EXPECT_EQ(inPlace, expected);
}

TEST(ColorMatrixUtilities, TransformVectorReadsRowOrderAndAllowsAliasing) {
  const float v[4] = {1, -1, 2, 0.5f};
  // Each sum runs over four consecutive elements of kA, giving 7, 17, 27 and 37. Column order
  // would give 20.5 first.
  const float expected[4] = {1 - 2 + 6 + 2, 5 - 6 + 14 + 4, 9 - 10 + 22 + 6, 13 - 14 + 30 + 8};
  float out[4];
  transform_vector(out, v, kA.data());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  float inPlace[4] = {1, -1, 2, 0.5f};
  // If the first result, 7, replaced the input's 1 too early, the second sum would be 47 and not
  // 17.
  transform_vector(inPlace, inPlace, kA.data());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inPlace[i], expected[i]) << i;
}

TEST(ColorMatrixUtilities, PrintShowsColumnOrderRows) {
  Matrix m = kA;
  // The changed element sits at index 1 and must appear at the start of the second printed line,
  // which proves the column-order reading. It also covers the sign.
  m[1] = -0.5f;
  testing::internal::CaptureStdout();
  print_matrix_4x4(m.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "   1.000000 5.000000 9.000000 13.000000 \n"
            "   -0.500000 6.000000 10.000000 14.000000 \n"
            "   3.000000 7.000000 11.000000 15.000000 \n"
            "   4.000000 8.000000 12.000000 16.000000 \n");
}

}  // namespace
