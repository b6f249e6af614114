#include "math/sincos.h"

#include <cmath>

#include "math/check.h"

namespace {

// Each constant is written as the exact float it stores (hexadecimal literal).
constexpr float kOneOverTwoPi = 0x1.45f306p-3f;  // 0.15915494, bits 0x3E22F983
constexpr float kTwoPi = 0x1.921fb6p+2f;         // 6.2831855, bits 0x40C90FDB
constexpr float kPi = 0x1.921fb6p+1f;            // 3.1415927, bits 0x40490FDB
constexpr float kHalfPi = 0x1.921fb6p+0f;        // 1.5707964, bits 0x3FC90FDB

constexpr float kSine11 = 0x1.9a6cb6p-26f;  // 2.3889859e-08, bits 0x32CD365B
constexpr float kSine9 = 0x1.71711cp-19f;   // 2.7525562e-06, bits 0x3638B88E
constexpr float kSine7 = 0x1.a017e2p-13f;   // 0.00019840874, bits 0x39500BF1
constexpr float kSine5 = 0x1.11110cp-7f;    // 0.0083333310, bits 0x3C088886
constexpr float kSine3 = 0x1.555556p-3f;    // 0.16666667, bits 0x3E2AAAAB

constexpr float kCosine10 = 0x1.17ba22p-22f;  // 2.6051615e-07, bits 0x348BDD11
constexpr float kCosine8 = 0x1.9f6984p-16f;   // 2.4760495e-05, bits 0x37CFB4C2
constexpr float kCosine6 = 0x1.6c1354p-10f;   // 0.0013888378, bits 0x3AB609AA
constexpr float kCosine4 = 0x1.555546p-5f;    // 0.041666638, bits 0x3D2AAAA3
constexpr float kCosine2 = 0x1.0p-1f;         // 0.5, bits 0x3F000000

// value / 2π rounded to the nearest integer, halves away from zero. truncf rather than a
// cast to int: the same for every quotient an int holds, and defined beyond that.
float NearestTurn(float value) {
  float quotient = kOneOverTwoPi * value;
  quotient = value >= 0.0f ? quotient + 0.5f : quotient - 0.5f;
  return std::trunc(quotient);
}

}  // namespace

void ScalarSinCos(float value, float* sine, float* cosine) {
  CHECK_ARGUMENT(sine, "pSin");
  CHECK_ARGUMENT(cosine, "pCos");

  // Reduce to [-π, π], then fold into [-π/2, π/2], where the polynomials are accurate.
  float y = value - kTwoPi * NearestTurn(value);
  float sign = 1.0f;
  if (y > kHalfPi) {
    y = kPi - y;
    sign = -1.0f;
  } else if (y < -kHalfPi) {
    y = -kPi - y;
    sign = -1.0f;
  }
  const float y2 = y * y;

  float p = kSine9 - y2 * kSine11;
  p = p * y2 - kSine7;
  p = p * y2 + kSine5;
  p = p * y2 - kSine3;
  p = p * y2 + 1.0f;
  *sine = p * y;

  p = kCosine8 - y2 * kCosine10;
  p = p * y2 - kCosine6;
  p = p * y2 + kCosine4;
  p = p * y2 - kCosine2;
  p = p * y2 + 1.0f;
  *cosine = sign * p;
}
