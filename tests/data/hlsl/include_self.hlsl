#include "include_self.hlsl"
float4 PSMain() : SV_Target { return 1; }
