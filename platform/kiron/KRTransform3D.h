// KRTransform3D: a 4x4 transform of homogeneous points (x, y, z, w), as a
// reference object (count 1 at creation; Release accepts NULL).
//
// Conventions:
//   - The matrix is 16 doubles in row order: element 4r + c is row r, column
//     c; points are columns, v' = M v, so elements 3, 7 and 11 are the x, y
//     and z translation.
//   - Every Concat operation applies after those already in the transform:
//     after op1 then op2, v' = op2(op1(v)), that is M = Op2 x Op1.
//   - Rotations are right-handed about the given axis: +pi/2 about +z takes
//     +x to +y. In the image plane x grows to the right and y with the rows,
//     so on an image whose rows grow downwards (a PNG) that is a clockwise
//     turn.
//   - Perspective and look-at are the usual GL matrices (gluPerspective,
//     gluLookAt): the camera looks down -z, the near and far planes are
//     positive distances in front of it, and points inside the view volume
//     land within -w..w on x, y and z.
#pragma once

#include "platform/kiron/KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)  // the library's exported interface

typedef struct _KRTransform3D *KRTransform3DRef;

const char *KRTransform3DTypeID(void);  // "KRTransform3D"

// The identity.
KRTransform3DRef KRTransform3DCreate(void);
// A transform of `matrix` (16 doubles in row order); the identity for NULL.
KRTransform3DRef KRTransform3DCreateWithMatrix(const double *matrix);
KRTransform3DRef KRTransform3DRetain(KRTransform3DRef transform);
void KRTransform3DRelease(KRTransform3DRef transform);

// Writes the 16 elements in row order (the identity for a bad transform).
void KRTransform3DGetMatrix(KRTransform3DRef transform, double *matrix);
void KRTransform3DSetMatrix(KRTransform3DRef transform, const double *matrix);

void KRTransform3DConcatTranslate(KRTransform3DRef transform, double x, double y, double z);
void KRTransform3DConcatScale(KRTransform3DRef transform, double x, double y, double z);
// `radians` about the axis (x, y, z), normalised; a zero axis changes nothing.
void KRTransform3DConcatRotate(KRTransform3DRef transform, double radians, double x, double y, double z);
// Vertical field of view in radians, aspect width / height, near and far
// distances (both positive, near < far). Values that make no projection
// (a field of view not within 0..pi, a zero aspect, near >= far) change
// nothing.
void KRTransform3DConcatPerspective(KRTransform3DRef transform, double fovy, double aspect, double zNear,
                                    double zFar);
// A camera at `eye` looking at `center`, `up` giving the vertical; an eye on
// its centre or an up along the view direction changes nothing.
void KRTransform3DConcatLookAt(KRTransform3DRef transform, double eyeX, double eyeY, double eyeZ, double centerX,
                               double centerY, double centerZ, double upX, double upY, double upZ);
// Multiplies `other` after the transform: M = O x M.
void KRTransform3DConcat(KRTransform3DRef transform, KRTransform3DRef other);
// Transforms `vector` (x, y, z, w) in place.
void KRTransform3DTransformVector(KRTransform3DRef transform, double *vector);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
