#include "headers/broken.hlsli"
float4 PSMain() : SV_Target { return Shade(); }
