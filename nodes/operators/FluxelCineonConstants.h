// FluxelCineonConstants: the constants of the Cineon log conversions,
// derived in double precision from black point b, white point w, film
// gamma g and soft clip s (code values 0..1023):
//   k = 0.002 / g (10000 when g <= 0), p = 10^((b - w) k),
//   gain = 1 / (1 - p), offset = gain - 1;
//   knee = w - s, s' = 0.01 s, e = (5 s)^s', kl = 10^((knee - w) k) gain - offset
//   (kl and (1 - kl) / e are 0 when s <= 0).
// Used by Linear to Cineon and Cineon to Linear for their program text and
// their folded values.
#pragma once

struct FluxelCineonConstants {
  double k, gain, offset, white;
  double knee = 0, softPower = 0, softScale = 0, kneeLevel = 0;  // s', (1 - kl) / e, kl
  bool softClip = false;

  FluxelCineonConstants(double black, double white, double gamma, double softClip = 0.0);
  // Linear to code value / 1023, clamped at 0.
  double linearToLog(double x) const;
  // Code value / 1023 to linear, with the soft clip, clamped at 0.
  double logToLinear(double x) const;
};
