/*
 * Computes colour matrices from chromaticities, working only on the caller's arrays and local
 * copies. The usual path solves the primary scales from the white point, passes them to the
 * RGB-to-XYZ builder, and gets the opposite direction by inverting that matrix. Adaptation between
 * daylight whites is a separate product of cone matrices. Its result is in row order, so it has to
 * be transposed before matmul4 can combine it with the column-order RGB/XYZ matrices.
 */
#include "nodes/operators/ColorMatrixOps.h"

#include <cstdio>
#include <cstring>

#include "platform/foundation/Format.h"

namespace {

// Bradford cone-response matrix (rows), the published values.
constexpr float kBradford[3][3] = {
    {0.8951f, 0.2664f, -0.1614f},
    {-0.7502f, 1.7135f, 0.0367f},
    {0.0389f, -0.0685f, 1.0296f},
};

// Its inverse (rows), stored rounded to six decimals rather than computed, so
// every build carries the same coefficients.
constexpr float kBradfordInverse[3][3] = {
    {0.986993f, -0.147054f, 0.159963f},
    {0.432305f, 0.51836f, 0.049291f},
    {-0.008529f, 0.040043f, 0.968487f},
};

struct Chromaticity {
  float x;
  float y;
};

// CIE daylight-locus chromaticities at nominal colour temperatures, by white
// index; index 0 and every index outside 1..6 mean 6500 K.
constexpr Chromaticity kDaylight6500K = {0.312779f, 0.329183f};
constexpr Chromaticity kDaylightWhites[7] = {
    kDaylight6500K,
    {0.382344f, 0.383766f},  // 4000 K
    {0.362089f, 0.370870f},  // 4500 K
    {0.345741f, 0.358666f},  // 5000 K
    {0.332502f, 0.347608f},  // 5500 K
    {0.321692f, 0.337798f},  // 6000 K
    {0.305357f, 0.321646f},  // 7000 K
};

// The range test comes before the table access, so a negative or large index gives 6500 K instead
// of reading outside the array.
Chromaticity daylightWhite(int index) {
  return (index >= 1 && index <= 6) ? kDaylightWhites[index] : kDaylight6500K;
}

// Z / Y of a chromaticity: (1 - x - y) / y in double precision, then rounded.
float zOverY(float x, float y) { return static_cast<float>((1.0 - x - y) / y); }

// XYZ at unit luminance of a chromaticity.
void unitLuminanceXYZ(float* xyz, float x, float y) {
  // For the 6500 K white this gives about (0.9502, 1, 1.0877).
  xyz[0] = x / y;
  xyz[1] = 1.0f;
  xyz[2] = zOverY(x, y);
}

}  // namespace

extern "C" {

void print_matrix_4x4(const float* matrix) {
  for (int i = 0; i < 4; ++i) {
    std::string line = "   ";
    for (int j = 0; j < 4; ++j) line += foundation::format("%8f ", matrix[i + 4 * j]);
    line += "\n";
    std::fputs(line.c_str(), stdout);
  }
}

void ConvertChromaticityWhitePoint_xy_to_RGB(float* out, float xRed, float xGreen, float xBlue, float xWhite,
                                             float yRed, float yGreen, float yBlue, float yWhite) {
  const float xs[3] = {xRed, xGreen, xBlue};
  const float ys[3] = {yRed, yGreen, yBlue};
  float primaries[16] = {};
  // Each primary fills one column, so the white is this matrix times the unknown scales, and the
  // inverse times the white yields them. The Y row is all ones and the white has Y = 1, so solved
  // scales add up to 1 apart from rounding.
  for (int j = 0; j < 3; ++j) unitLuminanceXYZ(&primaries[4 * j], xs[j], ys[j]);

  // Collinear primaries cannot be inverted; the cleared inverse then gives 0, 0, 0.
  float inverse[16] = {};
  invert_matrix_3d_general(primaries, inverse);

  float white[3];
  unitLuminanceXYZ(white, xWhite, yWhite);
  for (int i = 0; i < 3; ++i) out[i] = inverse[i] * white[0] + inverse[4 + i] * white[1] + inverse[8 + i] * white[2];
}

int invert_matrix_3d_general(const float* in, float* out) {
  // The block and the translation are read completely before anything is written, which is what
  // allows out to be in.
  double a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = in[4 * r + c];
  const double t[3] = {in[12], in[13], in[14]};

  // Positive and negative terms are summed apart before they meet, which keeps
  // cancellation to the one final addition.
  const double terms[6] = {
      a[0][0] * a[1][1] * a[2][2],  a[0][1] * a[1][2] * a[2][0],  a[0][2] * a[1][0] * a[2][1],
      -a[0][2] * a[1][1] * a[2][0], -a[0][1] * a[1][0] * a[2][2], -a[0][0] * a[1][2] * a[2][1],
  };
  double positive = 0.0;
  double negative = 0.0;
  for (double term : terms) (term >= 0.0 ? positive : negative) += term;
  const double det = positive + negative;
  // Squaring ignores the sign: the inversion is refused when the determinant's magnitude is below
  // about 3.2e-13. Returning here, before any write, keeps the caller's out as it was.
  if (det * det < 1e-25) return 0;

  double inv[3][3];
  // Adjugate over determinant: each entry is the cofactor of the mirrored position, so inv[0][1]
  // is built from the minor that leaves out row 1 and column 0.
  inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  inv[0][1] = -(a[0][1] * a[2][2] - a[0][2] * a[2][1]) / det;
  inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  inv[1][0] = -(a[1][0] * a[2][2] - a[1][2] * a[2][0]) / det;
  inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  inv[1][2] = -(a[0][0] * a[1][2] - a[0][2] * a[1][0]) / det;
  inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  inv[2][1] = -(a[0][0] * a[2][1] - a[0][1] * a[2][0]) / det;
  inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;

  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[4 * r + c] = static_cast<float>(inv[r][c]);
  // The translation is treated as a row vector: with an identity block, t = (2, 0, 0) becomes (-2,
  // 0, 0).
  for (int c = 0; c < 3; ++c)
    out[12 + c] = static_cast<float>(-(t[0] * inv[0][c] + t[1] * inv[1][c] + t[2] * inv[2][c]));
  return 1;
}

void transpose_matrix_4x4(float* out, const float* in) {
  // Without the copy, an in-place transpose would read elements that it had already overwritten.
  float copy[16];
  std::memcpy(copy, in, sizeof copy);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * r + c] = copy[4 * c + r];
}

void transform_vector(float* out, const float* v, const float* m) {
  // The input is copied first because out may be v, and each output needs all four original
  // components.
  const float x[4] = {v[0], v[1], v[2], v[3]};
  for (int i = 0; i < 4; ++i)
    out[i] = m[4 * i] * x[0] + m[4 * i + 1] * x[1] + m[4 * i + 2] * x[2] + m[4 * i + 3] * x[3];
}

void RGBtoXYZColorTransformMatrixFromChromaticities(float* out, float xRed, float xGreen, float xBlue,
                                                    float yRed, float yGreen, float yBlue,
                                                    float sRed, float sGreen, float sBlue) {
  const float xs[3] = {xRed, xGreen, xBlue};
  const float ys[3] = {yRed, yGreen, yBlue};
  const float scales[3] = {sRed, sGreen, sBlue};
  std::memset(out, 0, 16 * sizeof(float));
  for (int j = 0; j < 3; ++j) {
    // Column j is the unit-luminance XYZ of primary j times its scale. The Y element is therefore
    // the scale itself, and RGB (1, 1, 1) maps to a Y equal to the sum of the scales.
    out[4 * j + 0] = (xs[j] / ys[j]) * scales[j];
    out[4 * j + 1] = scales[j];
    out[4 * j + 2] = zOverY(xs[j], ys[j]) * scales[j];
  }
}

void XYZtoRGBColorTransformMatrixFromChromaticities(float* out, float xRed, float xGreen, float xBlue,
                                                    float yRed, float yGreen, float yBlue,
                                                    float sRed, float sGreen, float sBlue) {
  float rgbToXYZ[16];
  RGBtoXYZColorTransformMatrixFromChromaticities(rgbToXYZ, xRed, xGreen, xBlue, yRed, yGreen, yBlue, sRed, sGreen,
                                                 sBlue);
  // The truth value is dropped here. Scales of 0, 0, 0, as given for primaries that could not be
  // inverted, make this matrix singular too, so out keeps its earlier contents.
  invert_matrix_3d_general(rgbToXYZ, out);
}

void XYZfromYxy(float* out, float Y, float x, float y) {
  out[0] = (x / y) * Y;
  out[1] = Y;
  // With Y = 0.5 and x = y = 0.25, Z is 0.5 * 0.5 / 0.25 = 1 and X is 0.5.
  out[2] = static_cast<float>(Y * (1.0 - x - y) / y);
}

void ChromaticAdaptationMatrix(float* out, int sourceWhite, int destinationWhite) {
  float whites[2][3];
  const Chromaticity source = daylightWhite(sourceWhite);
  const Chromaticity destination = daylightWhite(destinationWhite);
  unitLuminanceXYZ(whites[0], source.x, source.y);
  unitLuminanceXYZ(whites[1], destination.x, destination.y);

  // Cone responses of both whites and their per-cone ratio.
  float cones[2][3];
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < 3; ++k)
      cones[w][k] = kBradford[k][0] * whites[w][0] + kBradford[k][1] * whites[w][1] + kBradford[k][2] * whites[w][2];
  float ratio[3];
  // The ratio is destination over source, so swapping the arguments gives the opposite adaptation.
  // Equal whites give ratios of 1, yet the result is an identity only up to rounding, because the
  // stored inverse is itself rounded.
  for (int k = 0; k < 3; ++k) ratio[k] = cones[1][k] / cones[0][k];

  // M_A^-1 . diag(ratio) . M_A, row order.
  std::memset(out, 0, 16 * sizeof(float));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += kBradfordInverse[r][k] * (ratio[k] * kBradford[k][c]);
      out[4 * r + c] = sum;
    }
}

void matmul4(float* out, const float* a, const float* b) {
  // The product is collected locally and copied at the end, since writing straight to out would
  // corrupt an operand when out is a or b.
  float product[16];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      float sum = 0.0f;
      for (int m = 0; m < 4; ++m) sum += b[4 * r + m] * a[4 * m + k];
      product[4 * r + k] = sum;
    }
  std::memcpy(out, product, sizeof product);
}

}  // extern "C"
