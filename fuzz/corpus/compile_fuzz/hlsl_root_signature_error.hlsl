#include "headers/constants.hlsli"
// The attribute below names a register of the wrong class.

[RootSignature("RootFlags(0), CBV(t0)")]
float4 VSMain(float3 position : POSITION) : SV_Position { return float4(position, 1.0); }

[RootSignature(42)]
float4 PSMain() : SV_Target { return 1; }
