// Included by include_error.hlsl: the fault is on line 4 of this file.
float4 Shade()
{
  return undefinedColour;
}
