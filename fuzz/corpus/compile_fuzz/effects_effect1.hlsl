// Effect 1: the lighting pass. Reads the four targets of effect 0 and lights the cubes
// into the swap-chain buffer.
//
// Contract with the frame:
//   root parameter 0     descriptor table, CBV b0: FrameConstants (constant buffer 2)
//   root parameter 1     descriptor table, CBV b1: the InstanceData records (constant buffer 3)
//   root parameters 2-5  descriptor tables, SRV t0-t3: render targets 2-5 of the geometry
//                        pass (albedo, world normal, world position, depth info)
//   draw                 the cube's 36 vertices, one instance: vertices 0-2 become one
//                        triangle that covers the screen, the other 33 collapse to a point
// Targets are cleared to white and effect 0 writes w = 0 into the depth info wherever a
// cube is; w = 1 there means background.

cbuffer FrameConstants : register(b0)
{
    row_major float4x4 frameReserved0;
    row_major float4x4 view;
    row_major float4x4 projection;
    row_major float4x4 frameReserved1;
    float time;
};

Texture2D<float4> albedoTarget : register(t0);
Texture2D<float4> normalTarget : register(t1);
Texture2D<float4> positionTarget : register(t2);
Texture2D<float4> depthInfoTarget : register(t3);

static const int lightCount = 4;
static const float3 lightColors[lightCount] = {
    float3(1.00, 0.42, 0.30),
    float3(0.30, 0.95, 0.55),
    float3(0.35, 0.55, 1.00),
    float3(1.00, 0.80, 0.45)
};

static const float3 backgroundTop = float3(0.09, 0.11, 0.17);
static const float3 backgroundBottom = float3(0.24, 0.27, 0.34);

// Clockwise in screen space, so the front face survives back-face culling.
static const float2 screenTriangle[3] = {
    float2(-1.0, -1.0),
    float2(-1.0, 3.0),
    float2(3.0, -1.0)
};

[RootSignature("RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), DescriptorTable(CBV(b0)), DescriptorTable(CBV(b1)), DescriptorTable(SRV(t0)), DescriptorTable(SRV(t1)), DescriptorTable(SRV(t2)), DescriptorTable(SRV(t3))")]
float4 VSMain(uint vertexId : SV_VertexID) : SV_Position
{
    if (vertexId >= 3)
        return float4(0.0, 0.0, 0.5, 1.0);
    return float4(screenTriangle[vertexId], 0.5, 1.0);
}

// Each light circles the scene at its own radius, height and speed.
float3 LightPosition(int index)
{
    float phase = index * 1.5707964;
    float speed = 0.6 + 0.25 * index;
    float radius = 2.2 + 0.5 * index;
    float angle = time * speed + phase;
    float height = 1.5 * sin(time * 0.7 + phase);
    return float3(radius * cos(angle), height, radius * sin(angle));
}

// The view matrix keeps the camera axes in its first three columns and the negated eye,
// expressed in those axes, in its fourth row.
float3 EyePosition()
{
    return -mul((float3x3)view, view[3].xyz);
}

float3 Background(float y)
{
    return lerp(backgroundTop, backgroundBottom, saturate(y / 720.0));
}

// The instance colours are display values: squared they approximate linear light, and the
// gamma in PSMain encodes the result for the display again.
float3 LightSurface(float3 albedo, float3 normal, float3 position)
{
    float3 toEye = normalize(EyePosition() - position);
    float3 ambient = lerp(float3(0.03, 0.03, 0.025), float3(0.09, 0.10, 0.14), normal.y * 0.5 + 0.5);
    float3 diffuse = ambient;
    float3 specular = float3(0.0, 0.0, 0.0);
    for (int i = 0; i < lightCount; ++i)
    {
        float3 toLight = LightPosition(i) - position;
        float distanceSquared = dot(toLight, toLight);
        float3 direction = toLight * rsqrt(distanceSquared);
        float3 radiance = lightColors[i] * (4.0 / (1.0 + distanceSquared));
        diffuse += radiance * saturate(dot(normal, direction));
        float3 halfway = normalize(direction + toEye);
        specular += radiance * pow(saturate(dot(normal, halfway)), 48.0) * 0.5;
    }
    return albedo * albedo * diffuse + specular;
}

float4 PSMain(float4 position : SV_Position) : SV_Target
{
    int3 texel = int3(position.xy, 0);
    float4 depthInfo = depthInfoTarget.Load(texel);
    float3 background = Background(position.y);
    if (depthInfo.w > 0.5)
        return float4(background, 1.0);

    float3 albedo = albedoTarget.Load(texel).rgb;
    float3 normal = normalize(normalTarget.Load(texel).xyz);
    float3 worldPosition = positionTarget.Load(texel).xyz;
    float3 lit = LightSurface(albedo, normal, worldPosition);
    float fog = saturate((depthInfo.x - 4.0) / 12.0) * 0.6;
    float3 color = lerp(pow(saturate(lit), 1.0 / 2.2), background, fog);
    return float4(color, 1.0);
}
