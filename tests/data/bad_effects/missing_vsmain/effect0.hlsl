cbuffer Frame : register(b0)
{
    float4 offset;
};

struct VertexOutput
{
    float4 position : SV_Position;
    float4 color : COLOR;
};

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
