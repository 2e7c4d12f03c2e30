// CPU reference of the convolver's conventions: tap i of N samples the source
// at (i - floor(N / 2)) pixels along (cos r, sin r) from the destination
// pixel's centre mapped into the source (p x source size / destination size),
// clamped to the edge, with nearest or bilinear sampling; taps are summed or
// combined with a minimum or maximum.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace convref {

struct Image {
  int w = 0, h = 0;
  std::vector<float> px;  // RGBA, row 0 first
  Image() = default;
  Image(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0.0f) {}
  float* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
  const float* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

inline Image impulse(int w, int h, int x, int y, float value = 1.0f) {
  Image im(w, h);
  for (int c = 0; c < 4; ++c) im.at(x, y)[c] = value;
  return im;
}

// Channels differ, so a mixed-up channel shows.
inline Image ramp(int w, int h) {
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = im.at(x, y);
      p[0] = 0.1f * x + 0.03f * y;
      p[1] = 0.05f * y * y + 0.01f * x;
      p[2] = 1.0f - 0.07f * x;
      p[3] = 0.5f + 0.02f * float(x * y);
    }
  return im;
}

inline std::vector<double> sample(const Image& im, double x, double y, bool linear) {
  auto texel = [&](int tx, int ty) {
    tx = std::clamp(tx, 0, im.w - 1);
    ty = std::clamp(ty, 0, im.h - 1);
    const float* p = im.at(tx, ty);
    return std::vector<double>{p[0], p[1], p[2], p[3]};
  };
  if (!linear) return texel(int(std::floor(x)), int(std::floor(y)));
  const double fx = x - 0.5, fy = y - 0.5;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const double ax = fx - x0, ay = fy - y0;
  std::vector<double> out(4, 0.0);
  const auto a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
  for (int k = 0; k < 4; ++k)
    out[k] = (a[k] * (1 - ax) + b[k] * ax) * (1 - ay) + (c[k] * (1 - ax) + d[k] * ax) * ay;
  return out;
}

// combiner: "" (weighted sum), "MIN" or "MAX".
inline Image convolve(const Image& src, int dw, int dh, std::vector<double> weights, double degrees, bool linear,
                      bool normalize, const std::string& combiner = "") {
  if (normalize) {
    double sum = 0;
    for (double w : weights) sum += w;
    if (sum != 0 && std::isfinite(sum))
      for (double& w : weights) w /= sum;
  }
  const int n = int(weights.size()), centre = n / 2;
  const double r = degrees * std::numbers::pi / 180.0, dx = std::cos(r), dy = std::sin(r);
  Image out(dw, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const double bx = (x + 0.5) * src.w / dw, by = (y + 0.5) * src.h / dh;
      std::vector<double> acc(4, 0.0);
      for (int i = 0; i < n; ++i) {
        const auto s = sample(src, bx + (i - centre) * dx, by + (i - centre) * dy, linear);
        for (int k = 0; k < 4; ++k) {
          const double v = s[k] * float(weights[size_t(i)]);
          if (combiner.empty() || i == 0) acc[k] = combiner.empty() ? acc[k] + v : v;
          else acc[k] = combiner == "MIN" ? std::min(acc[k], v) : std::max(acc[k], v);
        }
      }
      for (int k = 0; k < 4; ++k) out.at(x, y)[k] = float(acc[k]);
    }
  return out;
}

}  // namespace convref
