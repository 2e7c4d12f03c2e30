// 4x4 transforms of the imaging layer.
#include "platform/kiron/KRTransform3D.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/kiron/Handles.h"

using namespace kiron;

namespace {

using Matrix = std::array<double, 16>;

// Keeps a row-order 4x4 matrix behind a reference-counted handle and builds it up step by step.
// Each Concat function makes the matrix of its own operation and hands it to Transform::after,
// which multiplies it on the left of what is already there, so the order of calls matters.
// Arguments that give no usable matrix leave the transform as it was.
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      // Row r of a meets column c of b: for r = 0, c = 3 this sums a[0]*b[3], a[1]*b[7],
      // a[2]*b[11] and a[3]*b[15].
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      m[r * 4 + c] = sum;
    }
  return m;
}

struct Transform {
  Matrix m = kIdentity;
  // With op on the left, it acts on points last: translating by 5 and then scaling by 2 takes x =
  // 1 to 12, not 7. The product is built in a separate matrix, so op may be m itself.
  void after(const Matrix& op) { m = multiply(op, m); }
};

}  // namespace

struct _KRTransform3D {
  _KRUnknownOpaqueRef head;
  Transform* impl;
  static const char* typeID() { return KRTransform3DTypeID(); }
};
static_assert(offsetof(_KRTransform3D, impl) == 176, "handle fields follow the 176-byte head");

namespace {

// Null for a handle that fails the cast; callers treat that as nothing to do, or as the identity
// when reading the matrix.
Transform* transformOf(KRTransform3DRef ref) {
  _KRTransform3D* h = handleCast<_KRTransform3D>(ref);
  return h ? h->impl : nullptr;
}

}  // namespace

extern "C" {

const char* KRTransform3DTypeID(void) { return "KRTransform3D"; }

KRTransform3DRef KRTransform3DCreate(void) { return KRTransform3DCreateWithMatrix(nullptr); }

KRTransform3DRef KRTransform3DCreateWithMatrix(const double* matrix) {
  return guarded<KRTransform3DRef>("KRTransform3DCreateWithMatrix", nullptr, nullptr, [&] {
    auto* t = new Transform();
    if (matrix) std::memcpy(t->m.data(), matrix, sizeof(Matrix));
    return makeHandle<_KRTransform3D>(t);
  });
}

KRTransform3DRef KRTransform3DRetain(KRTransform3DRef transform) {
  return static_cast<KRTransform3DRef>(retainHandle<_KRTransform3D>(transform));
}

void KRTransform3DRelease(KRTransform3DRef transform) {
  guardedVoid("KRTransform3DRelease", nullptr, [&] { releaseHandle<_KRTransform3D>(transform); });
}

void KRTransform3DGetMatrix(KRTransform3DRef transform, double* matrix) {
  if (!matrix) return;
  const Transform* t = transformOf(transform);
  std::memcpy(matrix, (t ? t->m : kIdentity).data(), sizeof(Matrix));
}

void KRTransform3DSetMatrix(KRTransform3DRef transform, const double* matrix) {
  if (Transform* t = transformOf(transform)) {
    if (matrix) std::memcpy(t->m.data(), matrix, sizeof(Matrix));
    else t->m = kIdentity;
  }
}

void KRTransform3DConcatTranslate(KRTransform3DRef transform, double x, double y, double z) {
  if (Transform* t = transformOf(transform)) t->after({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1});
}

void KRTransform3DConcatScale(KRTransform3DRef transform, double x, double y, double z) {
  if (Transform* t = transformOf(transform)) t->after({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1});
}

void KRTransform3DConcatRotate(KRTransform3DRef transform, double radians, double x, double y, double z) {
  Transform* t = transformOf(transform);
  const double length = std::sqrt(x * x + y * y + z * z);
  // Written as !(length > 0) so that a NaN length is turned away along with a zero axis, before
  // the divisions.
  if (!t || !(length > 0)) return;
  x /= length;
  y /= length;
  z /= length;
  const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
  // Axis-angle rotation, which needs the unit axis made above. A quarter turn about +z has c = 0,
  // s = 1, k = 1, so the first rows are 0, -1, 0 and 1, 0, 0, taking +x to +y.
  t->after({x * x * k + c, x * y * k - z * s, x * z * k + y * s, 0,  //
            y * x * k + z * s, y * y * k + c, y * z * k - x * s, 0,  //
            z * x * k - y * s, z * y * k + x * s, z * z * k + c, 0,  //
            0, 0, 0, 1});
}

void KRTransform3DConcatPerspective(KRTransform3DRef transform, double fovy, double aspect, double zNear,
                                    double zFar) {
  Transform* t = transformOf(transform);
  // The negated comparisons also reject NaN; a NaN aspect passes the != 0 test and is caught by
  // isfinite.
  if (!t || !(fovy > 0 && fovy < M_PI) || !(aspect != 0) || !std::isfinite(aspect) || !(zNear < zFar)) return;
  const double f = 1.0 / std::tan(fovy / 2), d = zNear - zFar;
  // The last row sets w to -z. With near 1 and far 3, d is -2 and the third row ends in -2, -3: z
  // = -1 gives z/w = -1, and z = -3 gives 3/3 = 1.
  t->after({f / aspect, 0, 0, 0,  //
            0, f, 0, 0,           //
            0, 0, (zFar + zNear) / d, 2 * zFar * zNear / d,  //
            0, 0, -1, 0});
}

void KRTransform3DConcatLookAt(KRTransform3DRef transform, double ex, double ey, double ez, double cx, double cy,
                               double cz, double ux, double uy, double uz) {
  Transform* t = transformOf(transform);
  if (!t) return;
  double f[3] = {cx - ex, cy - ey, cz - ez};
  const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (!(fl > 0)) return;
  for (double& v : f) v /= fl;
  // Cross product of the view direction and up, pointing to the camera's right; it is zero when
  // the two are parallel, which the length test below catches.
  double s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
  const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  if (!(sl > 0)) return;
  for (double& v : s) v /= sl;
  // Already of unit length, since s and f are perpendicular unit vectors.
  const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
  // The last column moves the eye to the origin. An eye at (0, 0, 5) looking at the origin with +y
  // up gives a third row of 0, 0, 1, -5, so the centre lands at z = -5.
  const Matrix view = {s[0], s[1], s[2], -(s[0] * ex + s[1] * ey + s[2] * ez),     //
                       u[0], u[1], u[2], -(u[0] * ex + u[1] * ey + u[2] * ez),     //
                       -f[0], -f[1], -f[2], (f[0] * ex + f[1] * ey + f[2] * ez),  //
                       0, 0, 0, 1};
  t->after(view);
}

void KRTransform3DConcat(KRTransform3DRef transform, KRTransform3DRef other) {
  Transform* t = transformOf(transform);
  const Transform* o = transformOf(other);
  if (t && o) t->after(o->m);
}

void KRTransform3DTransformVector(KRTransform3DRef transform, double* v) {
  const Transform* t = transformOf(transform);
  if (!t || !v) return;
  // Each row needs all four original values, so v is overwritten only at the end; the result is
  // not divided by w.
  double out[4];
  for (int r = 0; r < 4; ++r)
    out[r] = t->m[r * 4] * v[0] + t->m[r * 4 + 1] * v[1] + t->m[r * 4 + 2] * v[2] + t->m[r * 4 + 3] * v[3];
  std::memcpy(v, out, sizeof(out));
}

}  // extern "C"
