// Where constant-buffer members sit, by the platform's packing rules: members pack into
// 16-byte registers without straddling one; every array element and every struct starts a
// register, and what follows a struct starts the next; what follows an array packs into
// its last element's register. A static declared in a cbuffer is no member: it keeps its
// initializer and moves nothing. b0 holds each float's index, so a member reads its offset.
#include "semantics_fixture.h"

namespace semantics_test {
namespace {

std::string Reading(const std::string& members, const std::string& value) {
  return "cbuffer B : register(b0) {\n" + members + "};\nfloat4 Value() { return " + value + "; }\n";
}

TEST_F(SemanticsTest, ConstantBufferPacking) {
  ExpectValues({
      {"scalars and vectors", Reading("float a; float2 b; float c; float3 d; float2 e; float f;",
                                      "float4(b.x, c, d.x, e.x + f / 100)"),
       {1, 3, 4, 8 + 0.1f}},
      {"straddling", Reading("float3 a; float2 b; float c;", "float4(a.x, b.x, c, 0)"), {0, 4, 6, 0}},
      {"after an array", Reading("float a[3]; float b; float2 c;", "float4(a[1], a[2], b, c.x)"), {4, 8, 9, 10}},
      {"after an array of float2", Reading("float2 a[2]; float2 b; float c;", "float4(a[1].y, b, c)"), {5, 6, 7, 8}},
      {"after a struct", Reading("struct S { float x; } s; float b;", "float4(s.x, b, 0, 0)"), {0, 4, 0, 0}},
      {"an array in a struct", Reading("struct S { float x[2]; float y; } s; float b;", "float4(s.x[1], s.y, b, 0)"),
       {4, 5, 8, 0}},
      {"an array of structs", Reading("struct S { float2 x; } s[2]; float b;", "float4(s[1].x, b, 0)"), {4, 5, 8, 0}},
      {"a struct packed tighter than std140", Reading("struct S { float a; float2 b; float c; } s; float d;",
                                                      "float4(s.b, s.c, d)"),
       {1, 2, 3, 4}},
      {"an array of such structs",
       Reading("struct S { float a; float2 b; } s[2]; float c;", "float4(s[1].a, s[1].b, c)"), {4, 5, 6, 8}},
      {"matrices", Reading("float a; float2x2 m; float b;", "float4(m._11, m._21, m._12, b)"), {4, 5, 8, 10}},
      {"globals", "float a; float2 b; float c;\nfloat4 Value() { return float4(a, b, c); }\n", {0, 1, 2, 3}},
      {"a static", Reading("float4 Data; static float Scale = 2.0; float4 Next;", "float4(Data.x, Scale, Next.xy)"),
       {0, 2, 4, 5}},
      {"a static const", Reading("float a; static const float k = 3.0; float b;", "float4(a, k, b, 0)"),
       {0, 3, 1, 0}},
  });
}

}  // namespace
}  // namespace semantics_test
