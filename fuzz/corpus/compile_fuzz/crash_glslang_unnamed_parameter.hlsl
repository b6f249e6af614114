float4 PSMain(float4) : SV_Target { return 1; }
