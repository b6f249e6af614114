// Which register a resource or constant takes: the one its register() names, for the
// shader's own profile when it names one; else the lowest one of its class that no other
// resource the shader uses holds. Texture i reads (i + 1) * (0.1, 0.2, 0.3, 0.4); b0 holds
// each float's index, so a constant reads its offset. Gathers, with one offset or four (as
// shader model 5 has), read the texels the platform's rules name.
#include "semantics_fixture.h"

namespace semantics_test {
namespace {

const testsupport::Rgba kTexture[] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.2f, 0.4f, 0.6f, 0.8f}, {0.3f, 0.6f, 0.9f, 1.2f},
                                      {0.4f, 0.8f, 1.2f, 1.6f}};

std::string Loading(const std::string& declarations, const char* texture) {
  return declarations + "\nfloat4 Value() { return " + texture + ".Load(int3(0, 0, 0)); }\n";
}

TEST_F(SemanticsTest, TextureRegisters) {
  ExpectValues({
      {"explicit", Loading("Texture2D a : register(t2);", "a"), kTexture[2]},
      {"the pixel shader's profile", Loading("Texture2D a : register(ps, t1);", "a"), kTexture[1]},
      {"the pixel shader's target", Loading("Texture2D a : register(ps_5_0, t3);", "a"), kTexture[3]},
      {"another model's only", Loading("Texture2D a : register(ps_4_0, t3);", "a"), kTexture[0]},
      {"one per model", Loading("Texture2D a : register(ps_4_1, t3) : register(ps_5_0, t2);", "a"), kTexture[2]},
      {"another stage's target", Loading("Texture2D a : register(vs_5_0, t3);", "a"), kTexture[0]},
      {"another profile's only", Loading("Texture2D a : register(vs, t3);", "a"), kTexture[0]},
      {"one per profile", Loading("Texture2D a : register(vs, t3) : register(ps, t2);", "a"), kTexture[2]},
      {"the lowest free", Loading("Texture2D b; Texture2D a : register(t0);",
                                  "float4(b.Load(int3(0, 0, 0)).x, a.Load(int3(0, 0, 0)).x, 0, 0) + 0 * a"),
       {0.2f, 0.1f, 0, 0}},
      {"unused ones hold none", Loading("Texture2D unused; Texture2D b;", "b"), kTexture[0]},
  });
}

TEST_F(SemanticsTest, ConstantAndSamplerRegisters) {
  ExpectValues({
      {"c in a named cbuffer", "cbuffer B : register(b0) { float4 x : register(c0); float4 y : register(c2); };\n"
                               "float4 Value() { return y; }\n",
       {8, 9, 10, 11}},
      {"c on a global", "float4 g : register(c1);\nfloat4 Value() { return g; }\n", {4, 5, 6, 7}},
      {"packoffset", "cbuffer B : register(b0) { float2 x : packoffset(c1.z); };\nfloat4 Value() { return x.xyxy; }\n",
       {6, 7, 6, 7}},
      {"sampler s1", "Texture2D t : register(t0); SamplerState s : register(s1);\n"
                     "float4 Value() { return t.SampleLevel(s, float2(1.5, 0.5), 0); }\n",
       {1, 1, 1, 1}},
      {"sampler s0", "Texture2D t : register(t0); SamplerState s : register(s0);\n"
                     "float4 Value() { return t.SampleLevel(s, float2(1.5, 0.5), 0); }\n",
       kTexture[0]},
      // t4's texel (x, y) has the green y * 4 + x. At (0.5, 0.5) the footprint is texels 1-2 by
      // 1-2, gathered in the order (-, +), (+, +), (+, -), (-, -); each offset moves its own texel.
      {"GatherGreen", "Texture2D t : register(t4); SamplerState s : register(s0);\n"
                      "float4 Value() { return t.GatherGreen(s, float2(0.5, 0.5)); }\n",
       {9, 10, 6, 5}},
      {"GatherGreen with one offset", "Texture2D t : register(t4); SamplerState s : register(s0);\n"
                                      "float4 Value() { return t.GatherGreen(s, float2(0.5, 0.5), int2(1, -1)); }\n",
       {6, 7, 3, 2}},
      {"GatherGreen with four offsets", "Texture2D t : register(t4); SamplerState s : register(s0);\n"
                                        "float4 Value() { return t.GatherGreen(s, float2(0.5, 0.5), int2(-1, 0), "
                                        "int2(1, 0), int2(0, -1), int2(0, 1)); }\n",
       {8, 11, 2, 9}},
      {"the lowest free sampler", "Texture2D t : register(t0); SamplerState w; SamplerState b : register(s0);\n"
                                  "float4 Value() { return t.SampleLevel(w, float2(1.5, 0.5), 0) + 0 * "
                                  "t.SampleLevel(b, float2(0.5, 0.5), 0); }\n",
       {1, 1, 1, 1}},
  });
}

}  // namespace
}  // namespace semantics_test
