// KRTransform3D: element order, the order of operations, and the textbook
// perspective and look-at matrices.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/kiron/KRTransform3D.h"

namespace {

using M = std::array<double, 16>;

M matrixOf(KRTransform3DRef t) {
  M m{};
  KRTransform3DGetMatrix(t, m.data());
  return m;
}

void expectMatrix(const M& got, const M& want, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " element " << i;
}

std::array<double, 4> apply(KRTransform3DRef t, std::array<double, 4> v) {
  KRTransform3DTransformVector(t, v.data());
  return v;
}

TEST(KRTransform3DTest, StartsAsTheIdentityAndKeepsAGivenMatrix) {
  KRTransform3DRef t = KRTransform3DCreate();
  expectMatrix(matrixOf(t), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "identity");
  M given{};
  for (int i = 0; i < 16; ++i) given[i] = i + 1;
  KRTransform3DRef g = KRTransform3DCreateWithMatrix(given.data());
  expectMatrix(matrixOf(g), given, "given");
  EXPECT_EQ(apply(g, {1, 0, 0, 0})[0], 1);  // column 0
  EXPECT_EQ(apply(g, {0, 0, 0, 1})[1], 8);  // row 1, column 3
  KRTransform3DRelease(g);
  KRTransform3DRelease(t);
}

TEST(KRTransform3DTest, TranslationSitsInElementsThreeSevenAndEleven) {
  KRTransform3DRef t = KRTransform3DCreate();
  KRTransform3DConcatTranslate(t, 2, 3, 4);
  expectMatrix(matrixOf(t), {1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 1, 4, 0, 0, 0, 1}, "translation");
  KRTransform3DRelease(t);
}

TEST(KRTransform3DTest, EachOperationAppliesAfterTheEarlierOnes) {
  KRTransform3DRef t = KRTransform3DCreate();
  KRTransform3DConcatTranslate(t, 1, 0, 0);
  KRTransform3DConcatScale(t, 2, 3, 1);
  // (x + 1) * 2: translate first, then scale.
  expectMatrix(matrixOf(t), {2, 0, 0, 2, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "translate then scale");
  auto v = apply(t, {1, 1, 0, 1});
  EXPECT_DOUBLE_EQ(v[0], 4);
  EXPECT_DOUBLE_EQ(v[1], 3);
  KRTransform3DRelease(t);

  // A turn about a centre: to the origin, rotate, back.
  KRTransform3DRef r = KRTransform3DCreate();
  KRTransform3DConcatTranslate(r, -5, -5, 0);
  KRTransform3DConcatRotate(r, M_PI / 2, 0, 0, 1);
  KRTransform3DConcatTranslate(r, 5, 5, 0);
  v = apply(r, {6, 5, 0, 1});
  EXPECT_NEAR(v[0], 5, 1e-12);
  EXPECT_NEAR(v[1], 6, 1e-12);
  KRTransform3DRelease(r);
}

TEST(KRTransform3DTest, RotationsAreRightHanded) {
  struct Row {
    double ax, ay, az;
    std::array<double, 4> in, out;
  } rows[] = {
      {0, 0, 1, {1, 0, 0, 1}, {0, 1, 0, 1}},   // +x to +y
      {1, 0, 0, {0, 1, 0, 1}, {0, 0, 1, 1}},   // +y to +z
      {0, 1, 0, {0, 0, 1, 1}, {1, 0, 0, 1}},   // +z to +x
      {0, 0, 7, {0, 1, 0, 1}, {-1, 0, 0, 1}},  // the axis is normalised
  };
  for (const Row& row : rows) {
    KRTransform3DRef t = KRTransform3DCreate();
    KRTransform3DConcatRotate(t, M_PI / 2, row.ax, row.ay, row.az);
    auto v = apply(t, row.in);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], row.out[i], 1e-12) << row.ax << row.ay << row.az;
    KRTransform3DRelease(t);
  }
  KRTransform3DRef t = KRTransform3DCreate();
  KRTransform3DConcatRotate(t, 1.0, 0, 0, 0);
  expectMatrix(matrixOf(t), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "zero axis");
  KRTransform3DRelease(t);
}

TEST(KRTransform3DTest, PerspectiveIsTheGLMatrix) {
  const double fovy = 50 * M_PI / 180, aspect = 2, n = 0.001, f = 100;
  KRTransform3DRef t = KRTransform3DCreate();
  KRTransform3DConcatPerspective(t, fovy, aspect, n, f);
  const double c = 1 / std::tan(fovy / 2);
  expectMatrix(matrixOf(t),
               {c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0, -1, 0},
               "perspective");
  // The near plane lands on z = -w, the far one on z = w.
  auto near = apply(t, {0, 0, -n, 1});
  auto far = apply(t, {0, 0, -f, 1});
  EXPECT_NEAR(near[2] / near[3], -1, 1e-9);
  EXPECT_NEAR(far[2] / far[3], 1, 1e-9);
  // Values that make no projection change nothing.
  KRTransform3DRef bad = KRTransform3DCreate();
  KRTransform3DConcatPerspective(bad, 0, 1, 1, 10);
  KRTransform3DConcatPerspective(bad, M_PI, 1, 1, 10);
  KRTransform3DConcatPerspective(bad, 1, 0, 1, 10);
  KRTransform3DConcatPerspective(bad, 1, 1, 10, 1);
  KRTransform3DConcatPerspective(bad, NAN, 1, 1, 10);
  expectMatrix(matrixOf(bad), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "refused perspectives");
  KRTransform3DRelease(bad);
  KRTransform3DRelease(t);
}

TEST(KRTransform3DTest, LookAtIsTheGLMatrix) {
  // From (e, 0, 2) towards (g, 0, 0), up +y: the camera looks down -z turned
  // about y by atan((g - e) / 2).
  const double e = 0.005, g = 0.005 * 0.5;
  KRTransform3DRef t = KRTransform3DCreate();
  KRTransform3DConcatLookAt(t, e, 0, 2, g, 0, 0, 0, 1, 0);
  const double dx = g - e, dz = -2, l = std::sqrt(dx * dx + dz * dz);
  const double fx = dx / l, fz = dz / l;
  // s = f x up = (-fz, 0, fx); u = s x f = (0, 1, 0).
  const double sx = -fz, sz = fx;
  expectMatrix(matrixOf(t),
               {sx, 0, sz, -(sx * e + sz * 2), 0, 1, 0, 0, -fx, 0, -fz, fx * e + fz * 2, 0, 0, 0, 1}, "look-at");
  // The eye goes to the origin, the centre onto -z.
  auto eye = apply(t, {e, 0, 2, 1});
  auto centre = apply(t, {g, 0, 0, 1});
  EXPECT_NEAR(eye[0], 0, 1e-12);
  EXPECT_NEAR(eye[2], 0, 1e-12);
  EXPECT_NEAR(centre[0], 0, 1e-12);
  EXPECT_NEAR(centre[2], -l, 1e-12);
  KRTransform3DRelease(t);
}

TEST(KRTransform3DTest, BadHandlesAreRefused) {
  double m[16];
  KRTransform3DGetMatrix(nullptr, m);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[1], 0);
  double v[4] = {1, 2, 3, 4};
  KRTransform3DTransformVector(nullptr, v);
  EXPECT_EQ(v[1], 2);
  KRTransform3DConcatTranslate(nullptr, 1, 1, 1);
  KRTransform3DRelease(nullptr);
}

}  // namespace
