// Two pixel shaders over one root signature that read different descriptor tables: the
// sampled pixel shader reads tables 0 and 1, the static sampler and the root constants
// beyond the push constants (b2, as the first 32 DWORDs b1 fill them); the three-table
// pixel shader reads tables 0, 1 and 2 and the static sampler, but no root constants.
#define SWITCH_SIGNATURE "DescriptorTable(CBV(b0)), DescriptorTable(SRV(t0)), DescriptorTable(SRV(t1)), RootConstants(num32BitConstants=32, b1), RootConstants(num32BitConstants=4, b2), StaticSampler(s0, filter=FILTER_MIN_MAG_MIP_POINT)"

cbuffer Tint : register(b0)
{
    float4 tint;
};

cbuffer Scale : register(b2)
{
    float4 scale;
};

Texture2D<float4> first : register(t0);
Texture2D<float4> second : register(t1);
SamplerState pointSampler : register(s0);

// One triangle over the whole target.
[RootSignature(SWITCH_SIGNATURE)]
float4 VSMain(uint vertex : SV_VertexID) : SV_Position
{
    float2 corner = float2((vertex << 1) & 2, vertex & 2);
    return float4(corner * 2.0 - 1.0, 0.5, 1.0);
}

float4 PSSampled(float4 position : SV_Position) : SV_Target
{
    return tint * first.Sample(pointSampler, float2(0.5, 0.5)) * scale;
}

float4 PSThreeTables(float4 position : SV_Position) : SV_Target
{
    return tint * first.Load(int3(0, 0, 0)) * second.Sample(pointSampler, float2(0.5, 0.5));
}
