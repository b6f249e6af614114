// Which majority a matrix in a constant buffer has: column_major unless a qualifier, a
// typedef's qualifier, the latest #pragma pack_matrix before the declaration or the
// D3DCOMPILE_PACK_MATRIX_* flags say otherwise (a qualifier over the pragma, the pragma
// over the flags). b0 holds each float's index, so a column-major float2x2's elements
// _11, _12, _21, _22 read 0, 4, 1, 5 and a row-major one's 0, 1, 4, 5.
#include "semantics_fixture.h"

#include "hlsl/hlsl_support.h"

namespace semantics_test {
namespace {

const char kElements[] = "float4 Value() { return float4(m._11, m._12, m._21, m._22); }\n";

std::string Source(const std::string& declarations) { return declarations + kElements; }

TEST_F(SemanticsTest, MatrixMajority) {
  const testsupport::Rgba column = {0, 4, 1, 5}, row = {0, 1, 4, 5};
  ExpectValues({
      {"default", Source("cbuffer B : register(b0) { float2x2 m; };\n"), column},
      {"qualifier", Source("cbuffer B : register(b0) { row_major float2x2 m; };\n"), row},
      {"global", Source("row_major float2x2 m;\n"), row},
      {"pragma row_major", Source("#pragma pack_matrix(row_major)\ncbuffer B : register(b0) { float2x2 m; };\n"),
       row},
      {"pragma on a global", Source("#pragma pack_matrix(row_major)\nfloat2x2 m;\n"), row},
      {"pragma, then the qualifier",
       Source("#pragma pack_matrix(row_major)\ncbuffer B : register(b0) { column_major float2x2 m; };\n"), column},
      {"pragma back to column_major",
       Source("#pragma pack_matrix(row_major)\n#pragma pack_matrix(column_major)\n"
              "cbuffer B : register(b0) { float2x2 m; };\n"),
       column},
      {"pragma in a struct", "#pragma pack_matrix(row_major)\nstruct S { float2x2 m; };\n"
                             "#pragma pack_matrix(column_major)\ncbuffer B : register(b0) { S s; };\n"
                             "float4 Value() { return float4(s.m._11, s.m._12, s.m._21, s.m._22); }\n",
       row},
      {"typedef", Source("typedef row_major float2x2 RowMatrix;\ncbuffer B : register(b0) { RowMatrix m; };\n"),
       row},
      {"typedef under the pragma",
       Source("typedef float2x2 Matrix;\n#pragma pack_matrix(row_major)\ncbuffer B : register(b0) { Matrix m; };\n"),
       row},
      {"flag row major", Source("cbuffer B : register(b0) { float2x2 m; };\n"), row,
       D3DCOMPILE_PACK_MATRIX_ROW_MAJOR},
      {"flag column major", Source("cbuffer B : register(b0) { float2x2 m; };\n"), column,
       D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR},
      {"flag row major, qualifier", Source("cbuffer B : register(b0) { column_major float2x2 m; };\n"), column,
       D3DCOMPILE_PACK_MATRIX_ROW_MAJOR},
      {"flag row major, pragma",
       Source("#pragma pack_matrix(column_major)\ncbuffer B : register(b0) { float2x2 m; };\n"), column,
       D3DCOMPILE_PACK_MATRIX_ROW_MAJOR},
  });
}

// mul with a row-major matrix: the vector times the rows.
TEST_F(SemanticsTest, MatrixProducts) {
  ExpectValues({
      {"mul(v, m), column_major", "cbuffer B : register(b0) { float2x2 m; };\n"
                                  "float4 Value() { return float4(mul(float2(1, 0), m), mul(m, float2(1, 0))); }\n",
       {0, 4, 0, 1}},
      {"mul(v, m), row_major", "cbuffer B : register(b0) { row_major float2x2 m; };\n"
                               "float4 Value() { return float4(mul(float2(1, 0), m), mul(m, float2(1, 0))); }\n",
       {0, 1, 0, 4}},
  });
}

}  // namespace
}  // namespace semantics_test

namespace semantics_test {
namespace {

// The flag's majority comes before the source's first line, which keeps its number.
TEST(MatrixPackingFlagTest, KeepsTheSourceLines) {
  hlsltest::TemporaryFolder folder;
  std::string path = folder.Write("lines.hlsl", "float4 Value()\n{\n    return undeclared;\n}\n");
  hlsltest::Compiled compiled;
  hlsltest::CompileFile(&compiled, path, "Value", "ps_5_0", D3DCOMPILE_PACK_MATRIX_ROW_MAJOR);
  EXPECT_NE(compiled.result, S_OK);
  EXPECT_NE(compiled.ErrorText().find("lines.hlsl(3,12): error"), std::string::npos) << compiled.ErrorText();
}

}  // namespace
}  // namespace semantics_test
