// A triangle coloured by a constant buffer and a texel of a texture, for the draw tests.
#define DRAW_SIGNATURE "RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), DescriptorTable(CBV(b0)), DescriptorTable(SRV(t0))"

cbuffer Tint : register(b0)
{
    float4 tint;
};

Texture2D<float4> source : register(t0);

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
