// A triangle coloured by a constant buffer and a texel of a texture, for the draw tests.
#define DRAW_SIGNATURE "RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), DescriptorTable(CBV(b0)), DescriptorTable(SRV(t0)), StaticSampler(s0, filter=FILTER_MIN_MAG_MIP_POINT)"

cbuffer Tint : register(b0)
{
    float4 tint;
};

Texture2D<float4> source : register(t0);
SamplerState pointSampler : register(s0);

struct VertexOutput
{
    float4 position : SV_Position;
};

[RootSignature(DRAW_SIGNATURE)]
VertexOutput VSMain(float3 position : POSITION)
{
    VertexOutput output;
    output.position = float4(position, 1.0);
    return output;
}

float4 PSMain(VertexOutput input) : SV_Target
{
    return tint * source.Load(int3(int2(input.position.xy), 0));
}

// The same colour through the static sampler: texel centres sampled with point filtering.
float4 PSSampled(VertexOutput input) : SV_Target
{
    float width, height;
    source.GetDimensions(width, height);
    return tint * source.Sample(pointSampler, input.position.xy / float2(width, height));
}
