// All of a root signature's 64 DWORDs as root constants: b0 fills the first 128 bytes
// (a device's guaranteed push constants), b1 the 128 bytes after them. The vertex shader
// hands b0's last value on, the pixel shader multiplies it with b1's last value.
#define ROOT_CONSTANTS_SIGNATURE "RootConstants(num32BitConstants=32, b0), RootConstants(num32BitConstants=32, b1)"

cbuffer Scale : register(b0)
{
    float4 unusedScale[7];
    float4 scale;  // bytes 112..127 of the root constants
};

cbuffer Colour : register(b1)
{
    float4 unusedColour[7];
    float4 colour;  // bytes 240..255
};

struct VertexOutput
{
    float4 position : SV_Position;
    float4 scale : SCALE;
};

// One triangle over the whole target.
[RootSignature(ROOT_CONSTANTS_SIGNATURE)]
VertexOutput VSMain(uint vertex : SV_VertexID)
{
    float2 corner = float2((vertex << 1) & 2, vertex & 2);
    VertexOutput output;
    output.position = float4(corner * 2.0 - 1.0, 0.5, 1.0);
    output.scale = scale;
    return output;
}

float4 PSMain(VertexOutput input) : SV_Target
{
    return colour * input.scale;
}
