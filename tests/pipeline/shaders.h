// HLSL sources of the pipeline tests, shaped like the system's effects.
#pragma once

#include <string>

namespace pipeline_test {

inline const std::string kVertexOutput = R"(
struct VSOut { float4 position : SV_Position; float3 normal : NORMAL; float4 color : COLOR; float2 uv : TEXCOORD0; };
)";

// Reads POSITION, NORMAL and UV of the system's layout and the instance from b1.
inline const std::string kVertexShader = kVertexOutput + R"(
cbuffer Frame : register(b0) { float4x4 viewProjection; };
struct Instance { float4x4 world; float4 color; };
cbuffer Instances : register(b1) { Instance instances[256]; };
struct VSIn { float3 position : POSITION; float3 normal : NORMAL; float2 uv : UV; uint id : SV_InstanceID; };
VSOut VSMain(VSIn input) {
  VSOut output;
  output.position = mul(mul(float4(input.position, 1), instances[input.id].world), viewProjection);
  output.normal = input.normal;
  output.color = instances[input.id].color;
  output.uv = input.uv;
  return output;
}
)";

// A pixel shader over the vertex output: declarations, then the returned expression.
inline std::string PixelShader(const std::string& declarations, const std::string& result) {
  return kVertexOutput + declarations + "\nfloat4 PSMain(VSOut input) : SV_Target { return " + result + "; }\n";
}

inline const std::string kPlainPixelShader = PixelShader("", "input.color * float4(input.normal, 1)");

}  // namespace pipeline_test
