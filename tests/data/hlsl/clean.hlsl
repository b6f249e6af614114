// Vertex, geometry and pixel stages using b0, b1, t0, t3 and s0 (no register spaces: they need
// shader model 5.1, and every target compiles this); the vertex stage declares the root
// signature through a macro of adjacent string literals, which may name spaces under any target.
#define TEST_ROOT_SIGNATURE \
  "RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), " \
  "DescriptorTable(CBV(b0), CBV(b1)), " \
  "DescriptorTable(SRV(t0), SRV(t3, space=1), visibility=SHADER_VISIBILITY_PIXEL), " \
  "StaticSampler(s0, filter=FILTER_MIN_MAG_MIP_LINEAR)"

cbuffer Frame : register(b0) { float4x4 viewProjection; };
cbuffer Object : register(b1) { float4 tint; };
Texture2D baseTexture : register(t0);
Texture2D detailTexture : register(t3);
SamplerState linearSampler : register(s0);

struct VSInput { float3 position : POSITION; float2 uv : UV; };
struct PSInput { float4 position : SV_Position; float2 uv : TEXCOORD0; };

[RootSignature(TEST_ROOT_SIGNATURE)]
PSInput VSMain(VSInput input) {
  PSInput output;
  output.position = mul(float4(input.position, 1.0), viewProjection) * tint;
  output.uv = input.uv;
  return output;
}

[maxvertexcount(3)]
void GSMain(triangle PSInput input[3], inout TriangleStream<PSInput> stream) {
  for (int i = 0; i < 3; i++) stream.Append(input[i]);
}

float4 PSMain(PSInput input) : SV_Target {
  return baseTexture.Sample(linearSampler, input.uv) * detailTexture.Sample(linearSampler, input.uv);
}
