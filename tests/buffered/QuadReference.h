// A CPU reference of the layer's quad draws: a parallelogram quad (corners as
// KRSetQuadVerticesXYUV orders them, unit texture rectangle) rasterised with
// pixel-centre sampling, the texture read as a GL rectangle texture (nearest
// or bilinear, edges clamped). Pixels whose centre lies within `edge` pixels
// of the quad's outline are marked uncertain.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tests/buffered/ConvolutionReference.h"

namespace quadref {

using convref::Image;

struct Quad {
  std::array<double, 4> x, y;
};

inline Quad rectQuad(double x, double y, double w, double h) { return {{x, x + w, x + w, x}, {y, y, y + h, y + h}}; }

inline Quad rotated(Quad q, double degrees) {
  const double cx = (q.x[0] + q.x[2]) / 2, cy = (q.y[0] + q.y[2]) / 2;
  const double r = degrees * 0.017453292519943295, c = std::cos(r), s = std::sin(r);
  for (int i = 0; i < 4; ++i) {
    const double dx = q.x[i] - cx, dy = q.y[i] - cy;
    q.x[i] = cx + dx * c - dy * s;
    q.y[i] = cy + dx * s + dy * c;
  }
  return q;
}

inline Quad shifted(Quad q, double dx, double dy) {
  for (int i = 0; i < 4; ++i) {
    q.x[i] += dx;
    q.y[i] += dy;
  }
  return q;
}

inline std::array<float, 4> sampleTexture(const Image& t, double u, double v, bool linear) {
  auto texel = [&](int x, int y) {
    x = std::clamp(x, 0, t.w - 1);
    y = std::clamp(y, 0, t.h - 1);
    const float* p = t.px.data() + (size_t(y) * t.w + x) * 4;
    return std::array<float, 4>{p[0], p[1], p[2], p[3]};
  };
  if (!linear) return texel(int(std::floor(u)), int(std::floor(v)));
  const double fx = u - 0.5, fy = v - 0.5;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const double ax = fx - x0, ay = fy - y0;
  std::array<float, 4> out{};
  const auto a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
  for (int k = 0; k < 4; ++k)
    out[k] = float((a[k] * (1 - ax) + b[k] * ax) * (1 - ay) + (c[k] * (1 - ax) + d[k] * ax) * ay);
  return out;
}

struct Result {
  Image image;
  std::vector<bool> uncertain;
};

// The quad drawn over a cleared W x H surface; a texture of size 0 fills it
// with `color`.
inline Result rasterise(const Image& tex, const Quad& q, int W, int H, bool linear, std::array<float, 4> color = {},
                        double edge = 1e-3) {
  Result r{Image(W, H), std::vector<bool>(size_t(W) * H, false)};
  const double e1x = q.x[1] - q.x[0], e1y = q.y[1] - q.y[0], e2x = q.x[3] - q.x[0], e2y = q.y[3] - q.y[0];
  const double det = e1x * e2y - e1y * e2x;
  if (det == 0) return r;
  const double l1 = std::hypot(e1x, e1y), l2 = std::hypot(e2x, e2y);
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      const double cx = px + 0.5 - q.x[0], cy = py + 0.5 - q.y[0];
      const double s = (cx * e2y - cy * e2x) / det, t = (e1x * cy - e1y * cx) / det;
      // Distances of the centre to the outline, in pixels.
      const double distS = std::min(std::fabs(s), std::fabs(1 - s)) * std::fabs(det) / l2;
      const double distT = std::min(std::fabs(t), std::fabs(1 - t)) * std::fabs(det) / l1;
      const bool inside = s >= 0 && s < 1 && t >= 0 && t < 1;
      if ((s >= -edge && s <= 1 + edge && distS < edge) || (t >= -edge && t <= 1 + edge && distT < edge))
        r.uncertain[size_t(py) * W + px] = true;
      if (!inside) continue;
      const auto v = tex.w ? sampleTexture(tex, s * tex.w, t * tex.h, linear) : color;
      std::copy(v.begin(), v.end(), r.image.at(px, py));
    }
  return r;
}

// The mean of the quad drawn once per sample offset (x_i - 0.5, y_i - 0.5).
inline Result supersampled(const Image& tex, const Quad& q, int W, int H, const float (*jitter)[2], int n,
                           std::array<float, 4> color = {}) {
  Result sum{Image(W, H), std::vector<bool>(size_t(W) * H, false)};
  std::vector<double> acc(sum.image.px.size(), 0.0);
  for (int i = 0; i < n; ++i) {
    const Result one =
        rasterise(tex, shifted(q, double(jitter[i][0] - 0.5f), double(jitter[i][1] - 0.5f)), W, H, true, color);
    for (size_t k = 0; k < acc.size(); ++k) acc[k] += one.image.px[k];
    for (size_t k = 0; k < one.uncertain.size(); ++k) sum.uncertain[k] = sum.uncertain[k] || one.uncertain[k];
  }
  for (size_t k = 0; k < acc.size(); ++k) sum.image.px[k] = float(acc[k] / n);
  return sum;
}

}  // namespace quadref
