#include "include_self_twice.hlsl"
#include "include_self_twice.hlsl"
float4 PSMain() : SV_Target { return 1; }
