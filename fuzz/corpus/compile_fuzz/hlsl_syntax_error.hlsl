float4 PSMain() : SV_Target
{
  return float4(1, 1, 1, 1)
}
