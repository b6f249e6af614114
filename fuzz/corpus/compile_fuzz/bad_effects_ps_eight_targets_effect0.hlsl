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

struct PixelOutput
{
    float4 target0 : SV_Target0;
    float4 target1 : SV_Target1;
    float4 target2 : SV_Target2;
    float4 target3 : SV_Target3;
    float4 target4 : SV_Target4;
    float4 target5 : SV_Target5;
    float4 target6 : SV_Target6;
    float4 target7 : SV_Target7;
};

PixelOutput PSMain(VertexOutput input)
{
    PixelOutput output;
    output.target0 = input.color * 1.0;
    output.target1 = input.color * 2.0;
    output.target2 = input.color * 3.0;
    output.target3 = input.color * 4.0;
    output.target4 = input.color * 5.0;
    output.target5 = input.color * 6.0;
    output.target6 = input.color * 7.0;
    output.target7 = input.color * 8.0;
    return output;
}
