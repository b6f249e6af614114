// What passes between the stages.
#include "semantics_fixture.h"

namespace semantics_test {
namespace {

TEST_F(SemanticsTest, StageInputsAndOutputs) {
  ExpectValues({
      {"an inout parameter of the vertex shader",
       "[RootSignature(HARNESS_SIGNATURE)]\n"
       "void HarnessVertex(uint vertex : SV_VertexID, out float4 position : SV_Position,"
       " inout float4 colour : COLOUR) {\n"
       "  float2 corner = float2((vertex << 1) & 2, vertex & 2);\n"
       "  position = float4(corner * 2.0 - 1.0, 0.5, 1.0); colour = float4(1, 2, 3, 4); }\n"
       "float4 HarnessPixel(float4 position : SV_Position, float4 colour : COLOUR) : SV_Target { return colour; }\n",
       {1, 2, 3, 4}},
      {"inout SV_Position in the vertex shader",
       "[RootSignature(HARNESS_SIGNATURE)]\n"
       "void HarnessVertex(uint vertex : SV_VertexID, inout float4 position : SV_Position) {\n"
       "  float2 corner = float2((vertex << 1) & 2, vertex & 2);\n"
       "  position = float4(corner * 2.0 - 1.0, 0.5, 1.0); }\n"
       "float4 HarnessPixel(float4 position : SV_Position) : SV_Target { return float4(position.xy, 7, 8); }\n",
       {0.5f, 0.5f, 7, 8}},
  });
}

}  // namespace
}  // namespace semantics_test
