// Does not compile: a statement lacks its semicolon.
[RootSignature("RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT)")]
float4 VSMain(float3 position : POSITION) : SV_Position
{
    float4 result = float4(position, 1.0)
    return result;
}

float4 PSMain(float4 position : SV_Position) : SV_Target
{
    return float4(1.0, 0.0, 0.0, 1.0);
}
