// Effect 0: the geometry pass. Draws the 256 cube instances into four offscreen targets
// that effect 1 lights afterwards.
//
// Contract with the frame:
//   root parameter 0  descriptor table, CBV b0: FrameConstants (constant buffer 0)
//   root parameter 1  descriptor table, CBV b1: the 256 InstanceData records (constant buffer 1)
//   vertex buffer     slot 0, 48-byte Vertex; only POSITION carries data
//   draw              36 vertices x 256 instances, SV_InstanceID picks the record
//   targets           0 albedo, 1 world normal, 2 world position, 3 depth info (all RGBA32F)
// The CPU writes matrices row after row and multiplies row vectors on the left, so the
// matrices here are row_major and points are transformed with mul(point, matrix).
// The targets are cleared to white; target 3 gets w = 0 wherever a cube covers the pixel,
// which is how effect 1 tells a cube from the background.

cbuffer FrameConstants : register(b0)
{
    row_major float4x4 frameReserved0;
    row_major float4x4 view;
    row_major float4x4 projection;
    row_major float4x4 frameReserved1;
    float time;
};

struct Instance
{
    row_major float4x4 world;
    float4 color;
};

cbuffer Instances : register(b1)
{
    Instance instances[256];
};

struct VertexInput
{
    float3 position : POSITION;
    uint instanceId : SV_InstanceID;
};

struct VertexOutput
{
    float4 position : SV_Position;
    float3 worldPosition : WORLDPOS;
    float4 color : COLOR;
    float viewDepth : VIEWDEPTH;
};

// Colour and normal are the same at the three corners of a face: taken from the provoking
// vertex, they reach the targets exactly.
struct GeometryOutput
{
    float4 position : SV_Position;
    float3 worldPosition : WORLDPOS;
    nointerpolation float3 normal : NORMAL;
    nointerpolation float4 color : COLOR;
    float viewDepth : VIEWDEPTH;
};

struct PixelOutput
{
    float4 albedo : SV_Target0;
    float4 normal : SV_Target1;
    float4 worldPosition : SV_Target2;
    float4 depthInfo : SV_Target3;
};

[RootSignature("RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), DescriptorTable(CBV(b0)), DescriptorTable(CBV(b1))")]
VertexOutput VSMain(VertexInput input)
{
    Instance instance = instances[input.instanceId];
    float4 world = mul(float4(input.position, 1.0), instance.world);
    float4 viewPosition = mul(world, view);

    VertexOutput output;
    output.position = mul(viewPosition, projection);
    output.worldPosition = world.xyz;
    output.color = instance.color;
    output.viewDepth = viewPosition.z;
    return output;
}

// The vertices carry no normals: each triangle gets its face normal. The cube's triangles
// run clockwise seen from outside in a left-handed space, so this cross product points out.
[maxvertexcount(3)]
void GSMain(triangle VertexOutput input[3], inout TriangleStream<GeometryOutput> stream)
{
    float3 edge1 = input[1].worldPosition - input[0].worldPosition;
    float3 edge2 = input[2].worldPosition - input[0].worldPosition;
    float3 normal = normalize(cross(edge1, edge2));
    for (int i = 0; i < 3; ++i)
    {
        GeometryOutput output;
        output.position = input[i].position;
        output.worldPosition = input[i].worldPosition;
        output.normal = normal;
        output.color = input[i].color;
        output.viewDepth = input[i].viewDepth;
        stream.Append(output);
    }
    stream.RestartStrip();
}

PixelOutput PSMain(GeometryOutput input)
{
    PixelOutput output;
    output.albedo = float4(input.color.rgb, 1.0);
    output.normal = float4(input.normal, 1.0);
    output.worldPosition = float4(input.worldPosition, 1.0);
    output.depthInfo = float4(input.viewDepth, input.position.z, 0.0, 0.0);
    return output;
}
