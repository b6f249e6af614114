[RootSignature("CBV(b0)")]
[unknownattribute]
float4 PSMain() : SV_Target { return 1; }
