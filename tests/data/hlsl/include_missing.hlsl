#include "headers/missing.hlsli"
float4 PSMain() : SV_Target { return 1; }
