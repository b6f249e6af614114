#include "headers"
float4 PSMain() : SV_Target { return 1; }
