// Included by signature_in_header.hlsl; the attribute on line 3 repeats register b0.

[RootSignature("CBV(b0), CBV(b0)")]
float4 VSMain() : SV_Position { return 1; }
