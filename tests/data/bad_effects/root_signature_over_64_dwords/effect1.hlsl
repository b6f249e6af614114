cbuffer Frame : register(b0)
{
    float4 offset;
};

struct VertexOutput
{
    float4 position : SV_Position;
    float4 color : COLOR;
};

[RootSignature("RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), CBV(b0), CBV(b1), CBV(b2), CBV(b3), CBV(b4), CBV(b5), CBV(b6), CBV(b7), CBV(b8), CBV(b9), CBV(b10), CBV(b11), CBV(b12), CBV(b13), CBV(b14), CBV(b15), CBV(b16), CBV(b17), CBV(b18), CBV(b19), CBV(b20), CBV(b21), CBV(b22), CBV(b23), CBV(b24), CBV(b25), CBV(b26), CBV(b27), CBV(b28), CBV(b29), CBV(b30), CBV(b31), CBV(b32)")]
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
