// Arithmetic on colour values, channel by channel.
#include "image.h"

namespace {

// Compares in double, before narrowing, so 0.8 + 0.5 becomes exactly 1. A NaN fails both
// comparisons and passes through unchanged.
float clampChannel(double value) {
  if (value > 1.0) value = 1.0;
  if (value < 0.0) value = 0.0;
  return static_cast<float>(value);
}

}  // namespace

ColorF colorFromBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {byteToValue(r), byteToValue(g), byteToValue(b)};
}

ColorF colorAdd(ColorF p, ColorF q) {
  // Widening one operand makes the whole sum double, so rounding to float happens once, after the
  // clamp.
  return {clampChannel(static_cast<double>(p.r) + q.r),
          clampChannel(static_cast<double>(p.g) + q.g),
          clampChannel(static_cast<double>(p.b) + q.b)};
}

ColorF colorScale(float k, ColorF c) {
  return {clampChannel(static_cast<double>(k) * c.r), clampChannel(static_cast<double>(k) * c.g),
          clampChannel(static_cast<double>(k) * c.b)};
}

// Factors within 0..1 cannot leave that range, but larger ones can: 2 * 0.75 stays 1.5.
ColorF colorMul(ColorF p, ColorF q) {
  return {static_cast<float>(static_cast<double>(p.r) * q.r),
          static_cast<float>(static_cast<double>(p.g) * q.g),
          static_cast<float>(static_cast<double>(p.b) * q.b)};
}

ColorF colorMulScale(float k, ColorF p, ColorF q) {
  // Only the final product is clamped. For p = 2, q = 1 and k = 0.25 the result is 0.5; clamping p
  // * q first would give 0.25.
  return {clampChannel(static_cast<double>(p.r) * q.r * k),
          clampChannel(static_cast<double>(p.g) * q.g * k),
          clampChannel(static_cast<double>(p.b) * q.b * k)};
}

ColorF colorFrom255(float r, float g, float b) {
  // The divisor is a double, so the quotient is rounded to float only once; 510 gives 2.0.
  return {static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
          static_cast<float>(b / 255.0)};
}

void colorSplit(float r, float g, float b, float* r0, float* g0, float* b0) {
  *r0 = r;
  *g0 = g;
  *b0 = b;
}

void colorToRgba(float r, float g, float b, ColorF4* rgba) {
  *rgba = {r, g, b, 1.0f};
}
