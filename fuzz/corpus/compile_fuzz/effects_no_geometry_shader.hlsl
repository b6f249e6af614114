// An effect with VSMain and PSMain only: it builds without a geometry stage.
cbuffer Frame : register(b0)
{
    row_major float4x4 transform;
};

[RootSignature("RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), DescriptorTable(CBV(b0))")]
float4 VSMain(float3 position : POSITION) : SV_Position
{
    return mul(float4(position, 1.0), transform);
}

float4 PSMain(float4 position : SV_Position) : SV_Target
{
    return float4(0.25, 0.5, 0.75, 1.0);
}
