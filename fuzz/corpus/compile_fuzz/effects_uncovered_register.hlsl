// Compiles, but reads b1, which its root signature does not cover: the pipeline state
// cannot be created.
cbuffer Frame : register(b0)
{
    float4 offset;
};

cbuffer Tint : register(b1)
{
    float4 tint;
};

[RootSignature("RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), DescriptorTable(CBV(b0))")]
float4 VSMain(float3 position : POSITION) : SV_Position
{
    return float4(position, 1.0) + offset;
}

float4 PSMain(float4 position : SV_Position) : SV_Target
{
    return tint;
}
