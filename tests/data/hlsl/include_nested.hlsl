#include "headers/common.hlsli"
[RootSignature(COMMON_ROOT_SIGNATURE)]
float4 VSMain(float3 position : POSITION) : SV_Position { return float4(position * Scale(), 1.0); }
