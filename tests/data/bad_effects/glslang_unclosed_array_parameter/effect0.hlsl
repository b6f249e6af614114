void Scale(float4 factors[3) {}
