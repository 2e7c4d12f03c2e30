/*
 * Derives the constants once so that black maps to linear 0 and white to 1, and both conversions
 * use the same curve; the soft clip bends only logToLinear.
 */
#include "nodes/operators/FluxelCineonConstants.h"

#include <cmath>

FluxelCineonConstants::FluxelCineonConstants(double b, double w, double g, double s)
    : k(g > 0 ? 0.002 / g : 10000.0), white(w) {
  const double p = std::pow(10.0, (b - w) * k);
  gain = 1.0 / (1.0 - p);
  offset = gain - 1.0;
  knee = w - s;
  softPower = 0.01 * s;
  softClip = s > 0;
  if (softClip) {
    const double e = std::pow(5.0 * s, softPower);
    // Starting from kneeLevel keeps the curve continuous at the knee, and dividing by e makes it
    // reach 1 at 5 s above the knee.
    kneeLevel = std::pow(10.0, (knee - w) * k) * gain - offset;
    softScale = (1.0 - kneeLevel) / e;
  }
}

double FluxelCineonConstants::linearToLog(double x) const {
  const double r = white + std::log10((x + offset) / gain) / k;
  return (r < 0 ? 0.0 : r) / 1023.0;
}

double FluxelCineonConstants::logToLinear(double x) const {
  const double c = 1023.0 * x;
  double r = gain * std::pow(10.0, (c - white) * k) - offset;
  if (softClip && c > knee) r = kneeLevel + softScale * std::pow(c - knee, softPower);
  return r < 0 ? 0.0 : r;
}
