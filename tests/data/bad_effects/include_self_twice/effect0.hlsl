#include "effect0.hlsl"
#include "effect0.hlsl"

cbuffer Frame : register(b0)
{
    float4 offset;
};

struct VertexOutput
{
    float4 position : SV_Position;
    float4 color : COLOR;
};

[RootSignature("RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), DescriptorTable(CBV(b0))")]
VertexOutput VSMain(float3 position : POSITION)
{
    VertexOutput output;
    output.position = float4(position, 1.0) + offset;
    output.color = float4(1.0, 0.5, 0.25, 1.0);
    return output;
}

[maxvertexcount(3)]
void GSMain(triangle VertexOutput input[3], inout TriangleStream<VertexOutput> stream)
{
    for (int i = 0; i < 3; ++i)
        stream.Append(input[i]);
}

float4 PSMain(VertexOutput input) : SV_Target
{
    return input.color;
}
