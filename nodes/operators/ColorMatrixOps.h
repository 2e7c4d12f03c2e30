// ColorMatrixOps: the 3x3 colour matrices of the colour-space nodes, built on
// the CPU while program text is generated.
//
// Called by the Convert RGB Space, Linear to XYZ and XYZ to Linear nodes and the
// Channel Mixer (inversion only); hosts may call them too, so every function is
// a plain C symbol. Nothing here keeps state, allocates or reports errors beyond
// the truth value of the inversion; no argument is checked (a y of 0 divides by
// zero as floating-point division does).
//
// Every matrix is an array of 16 floats and only its upper-left 3x3 block
// carries colour coefficients. Two element orders occur:
//   column order: element (row r, column c) at index 4c + r. The RGB/XYZ
//                 matrices use it: column j holds what input channel j
//                 contributes to each output.
//   row order:    element (row r, column c) at index 4r + c. Used by
//                 ChromaticAdaptationMatrix (result) and transform_vector.
// The builders set every element outside the 3x3 block to 0, index 15 included
// (the result is not a homogeneous matrix), unless a function says otherwise.
//
// The XYZ of a chromaticity (x, y) at unit luminance is
// (x / y, 1, (1 - x - y) / y), with x / y taken in single precision and
// (1 - x - y) / y in double precision rounded to single.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Prints four lines: three spaces, then elements i, i + 4, i + 8, i + 12 with
// "%8f " each (the rows of a column-order matrix), then a newline.
void print_matrix_4x4(const float* matrix);

// The primary scale factors Sr, Sg, Sb (the luminances of the three primaries
// that together make the white) into out[0..2]. Primaries whose inversion fails
// (collinear chromaticities) give 0, 0, 0.
void ConvertChromaticityWhitePoint_xy_to_RGB(float* out, float xRed, float xGreen, float xBlue, float xWhite,
                                             float yRed, float yGreen, float yBlue, float yWhite);

// Inverts the upper-left 3x3 block A of an affine matrix (A[r][c] at index
// 4r + c, translation t at indexes 12..14) into the same positions of out, and
// writes the inverse translation -(t . A^-1) to indexes 12..14. Elements 3, 7,
// 11 and 15 of out are never written. Answers 1 when inverted; 0 when the
// determinant's square is below 1e-25, and then out is left untouched. Because
// the inverse of a transpose is the transpose of the inverse, a column-order
// matrix yields its inverse in column order. out may be in.
int invert_matrix_3d_general(const float* in, float* out);

// out[4r + c] = in[4c + r] for all 16 elements; out may be in.
void transpose_matrix_4x4(float* out, const float* in);

// out = m . v with m in row order; out may be v.
void transform_vector(float* out, const float* v, const float* m);

// The RGB-to-XYZ matrix of the primaries (x, y of red, green, blue) scaled by
// Sr, Sg, Sb, in column order; every other element is 0.
void RGBtoXYZColorTransformMatrixFromChromaticities(float* out, float xRed, float xGreen, float xBlue,
                                                    float yRed, float yGreen, float yBlue,
                                                    float sRed, float sGreen, float sBlue);

// The inverse of the matrix above, in column order. Elements 3, 7, 11 and 15
// of out keep what the caller had there (callers clear the matrix first),
// elements 12..14 become zero, and singular primaries leave out untouched.
void XYZtoRGBColorTransformMatrixFromChromaticities(float* out, float xRed, float xGreen, float xBlue,
                                                    float yRed, float yGreen, float yBlue,
                                                    float sRed, float sGreen, float sBlue);

// out = X, Y, Z of luminance Y at chromaticity (x, y).
void XYZfromYxy(float* out, float Y, float x, float y);

// The Bradford adaptation matrix from one CIE daylight white to another, in row
// order (applied to a column vector of source XYZ it gives destination XYZ),
// with zeros in the fourth row and column. White indexes: 1 4000 K, 2 4500 K,
// 3 5000 K, 4 5500 K, 5 6000 K, 6 7000 K, any other (0 included) 6500 K.
void ChromaticAdaptationMatrix(float* out, int sourceWhite, int destinationWhite);

// out[4r + k] = sum over m of b[4r + m] * a[4m + k]: in column order the
// product a . b (b applied first), in row order b . a. out may be a or b.
void matmul4(float* out, const float* a, const float* b);

#ifdef __cplusplus
}
#endif
