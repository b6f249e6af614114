#include "effect0.hlsl"
#include "effect0.hlsl"
float4 PSMain() : SV_Target { return 1; }
