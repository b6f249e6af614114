// Arithmetic by the platform's rules, folded at compile time (literals) and computed at
// run time (values read from b0, which the optimiser cannot see).
#include "semantics_fixture.h"

namespace semantics_test {
namespace {

// b0's c = (-0.5, 6.5, -7.5, 2), d = (7, -3, -7, 3).
const std::vector<float> kOperands = {-0.5f, 6.5f, -7.5f, 2, 7, -3, -7, 3};
const char kOperandBuffer[] = "cbuffer B : register(b0) { float4 c; float4 d; };\n";

std::string WithOperands(const std::string& body) { return kOperandBuffer + body; }

// fmod's result has the dividend's sign (x = i * y + f, |f| < |y|), and % on floats is
// fmod; % on integers truncates, as C's.
TEST_F(SemanticsTest, RemainderTakesTheDividendsSign) {
  ExpectValues({
      {"fmod, folded", "float4 Value() { return float4(fmod(-0.5, 6.5), fmod(7.5, -2), fmod(-7.5, 2), fmod(-7.5, -2)); }\n",
       {-0.5f, 1.5f, -1.5f, -1.5f}},
      {"fmod", WithOperands("float4 Value() { return float4(fmod(c.x, c.y), fmod(-c.z, -c.w), fmod(c.z, c.w), fmod(c.z, -c.w)); }\n"),
       {-0.5f, 1.5f, -1.5f, -1.5f}, 0, kOperands},
      {"float %, folded", "float4 Value() { return float4(-0.5 % 6.5, 7.5 % -2.0, -7.5 % 2.0, 7.5 % 2.0); }\n",
       {-0.5f, 1.5f, -1.5f, 1.5f}},
      {"float %", WithOperands("float4 Value() { return float4(c.x % c.y, -c.z % -c.w, c.z % c.w, -c.z % c.w); }\n"),
       {-0.5f, 1.5f, -1.5f, 1.5f}, 0, kOperands},
      {"int %, folded", "float4 Value() { return float4(-7 % 3, 7 % -3, -7 % -3, 7 % 3); }\n", {-1, 1, -1, 1}},
      {"int %", WithOperands("float4 Value() { int4 a = int4(d.zxzx), b = int4(d.wyyw); return float4(a % b); }\n"),
       {-1, 1, -1, 1}, 0, kOperands},
  });
}


// Shift counts are taken modulo 32 (the low five bits), folded or not; integer arithmetic
// wraps around.
TEST_F(SemanticsTest, ShiftsAndIntegerWraparound) {
  ExpectValues({
      {"shifts, folded", "float4 Value() { return float4(1 << -1, 1 << 33, -16 >> 34, 0x80000000u >> 63); }\n",
       {-2147483648.0f, 2, -4, 1}},
      {"shifts", WithOperands("float4 Value() { int one = int(d.x) - 6, big = int(d.x) + 26;\n"
                              "  return float4(one << -one, one << big, -16 >> (big + 1), uint(0x80000000) >> (big + 30)); }\n"),
       {-2147483648.0f, 2, -4, 1}, 0, kOperands},
      {"shifts of locals", "float4 Value() { int minusOne = -1, big = 33;\n"
                           "  return float4(1 << minusOne, 1 << big, -16 >> (big + 1), 0x80000000u >> (big + 30)); }\n",
       {-2147483648.0f, 2, -4, 1}},
      {"overflow, folded", "float4 Value() { return float4(2147483647 + 1, 2147483647 * 2, -2147483647 - 2, 0u - 1u); }\n",
       {-2147483648.0f, -2, 2147483647.0f, 4294967295.0f}},
  });
}

// A float converts to uint saturated: a negative value (and NaN) to 0; to int, toward zero.
TEST_F(SemanticsTest, FloatToIntegerConversions) {
  ExpectValues({
      {"to uint, folded", "float4 Value() { return float4(uint(-0.5), uint(-7.5), uint(7.5), (uint)-1.0 + 0.5); }\n",
       {0, 0, 7, 0.5f}},
      {"to uint", WithOperands("float4 Value() { return float4(uint(c.x), uint(c.z), uint(-c.z), (uint)(-c.w) + 0.5); }\n"),
       {0, 0, 7, 0.5f}, 0, kOperands},
      {"to int", WithOperands("float4 Value() { return float4(int(c.x), int(c.z), int(-c.z), int(-1.5)); }\n"),
       {0, -7, 7, -1}, 0, kOperands},
  });
}

// lit(n.l, n.h, m) is (1, max(n.l, 0), n.l < 0 || n.h < 0 ? 0 : n.h^m, 1).
TEST_F(SemanticsTest, Lit) {
  ExpectValues({
      {"lit, folded", "float4 Value() { return lit(0.5, 2.0, 3.0) + lit(-0.5, 2.0, 3.0) * 10; }\n",
       {11, 0.5f, 8, 11}},
      {"lit", WithOperands("float4 Value() { return lit(-c.x, d.w - 1, d.w) + lit(c.x, 2, 3) * 10 + "
                           "lit(0.5, -c.w, 3) * 100; }\n"),
       {111, 50.5f, 8, 111}, 0, kOperands},
  });
}

// The inverse trigonometric functions, to float precision and with IEEE signs.
TEST_F(SemanticsTest, InverseTrigonometry) {
  ExpectValues({
      {"atan2, folded", "float4 Value() { return float4(atan2(0.0, -1.0), atan2(-0.0, -1.0), atan2(1.0, 0.0), asin(0.5)); }\n",
       {3.14159265f, -3.14159265f, 1.57079633f, 0.52359878f}},
      {"atan2", WithOperands("float4 Value() { return float4(atan2(c.x - c.x, -c.w / 2), atan2(1, c.x - c.x), "
                             "asin(-c.x), asin(c.w / 2)); }\n"),
       {3.14159265f, 1.57079633f, 0.52359878f, 1.57079633f}, 0, kOperands},
      {"acos", WithOperands("float4 Value() { return float4(acos(-c.x), acos(c.w / 2), acos(-c.w / 2), "
                            "asin(float2(c.x, 0.9 + c.x)).y); }\n"),
       {1.04719755f, 0, 3.14159265f, 0.41151685f}, 0, kOperands},
  });
}

}  // namespace
}  // namespace semantics_test
