// Compiles, but its vertex shader declares no root signature: the effect stays absent.
float4 VSMain(float3 position : POSITION) : SV_Position
{
    return float4(position, 1.0);
}

float4 PSMain(float4 position : SV_Position) : SV_Target
{
    return float4(1.0, 0.0, 0.0, 1.0);
}
