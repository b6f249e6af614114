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

}  // namespace
}  // namespace semantics_test
