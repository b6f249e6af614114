// The shipped effects, compiled the way the system compiles them, build pipeline states
// whose descriptor tables are the ones each pass binds.
#include <d3dcompiler.h>
#include <standin.h>

#include <d3d12/pipeline_state.h>
#include <d3d12/root_signature.h>

#include "pipeline_fixture.h"

namespace pipeline_test {
namespace {

// Compiled code of one entry point, or empty when it does not compile (as for a missing GSMain).
std::vector<uint8_t> CompileEffect(int effect, const char* entryPoint, const char* target, std::vector<uint8_t>* rootSignature) {
  std::string path = std::string(TESSAROK_SOURCE_DIR) + "/effects/effect" + std::to_string(effect) + ".hlsl";
  std::u16string wide(path.begin(), path.end());
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  D3DCompileFromFile(wide.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, entryPoint, target, 0, 0, &code, &errors);
  std::vector<uint8_t> bytes;
  if (code) {
    const uint8_t* first = static_cast<const uint8_t*>(code->GetBufferPointer());
    bytes.assign(first, first + code->GetBufferSize());
    ID3DBlob* part = nullptr;
    if (rootSignature && D3DGetBlobPart(first, bytes.size(), D3D_BLOB_ROOT_SIGNATURE, 0, &part) == S_OK) {
      const uint8_t* partBytes = static_cast<const uint8_t*>(part->GetBufferPointer());
      rootSignature->assign(partBytes, partBytes + part->GetBufferSize());
      part->Release();
    }
    code->Release();
  }
  if (errors) errors->Release();
  return bytes;
}

struct ReadTable {
  uint32_t parameter;
  VkDescriptorType type;  // of the table's one binding
};

struct Pass {
  int effect;
  UINT targets;
  DXGI_FORMAT format;
  std::vector<ReadTable> tables;  // the tables the shaders read, in parameter order
};

TEST_F(PipelineTest, ShippedEffectsBuildWithThePassTables) {
  constexpr VkDescriptorType kCbv = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSrv = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  const Pass passes[] = {
      {0, 4, DXGI_FORMAT_R32G32B32A32_FLOAT, {{0, kCbv}, {1, kCbv}}},
      // The lighting pass reads no instance record: table 1 is declared but unread.
      {1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {{0, kCbv}, {2, kSrv}, {3, kSrv}, {4, kSrv}, {5, kSrv}}},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.effect);
    std::vector<uint8_t> rootSignature;
    std::vector<uint8_t> vs = CompileEffect(pass.effect, "VSMain", "vs_5_0", &rootSignature);
    std::vector<uint8_t> gs = CompileEffect(pass.effect, "GSMain", "gs_5_0", nullptr);
    std::vector<uint8_t> ps = CompileEffect(pass.effect, "PSMain", "ps_5_0", nullptr);
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    ASSERT_FALSE(rootSignature.empty());
    ID3D12RootSignature* signature = nullptr;
    ASSERT_EQ(standin::d3d12::RootSignature::Create(nullptr, rootSignature.data(), rootSignature.size(),
                                                     IID_ID3D12RootSignature, reinterpret_cast<void**>(&signature)),
              S_OK);
    SystemDesc system;
    system.desc.pRootSignature = signature;
    system.desc.VS = Code(vs);
    system.desc.GS = Code(gs);
    system.desc.PS = Code(ps);
    system.desc.NumRenderTargets = pass.targets;
    for (UINT i = 0; i < pass.targets; i++) system.desc.RTVFormats[i] = pass.format;
    ID3D12PipelineState* state = nullptr;
    ASSERT_EQ(MakePipeline(system.desc, &state), S_OK);
    const std::vector<standin::d3d12::TableLayout>& tables = standin::d3d12::AsPipelineState(state)->Tables();
    ASSERT_EQ(tables.size(), pass.tables.size());
    for (size_t p = 0; p < tables.size(); p++) {
      EXPECT_EQ(tables[p].parameterIndex, pass.tables[p].parameter);
      ASSERT_EQ(tables[p].bindings.size(), 1u);
      EXPECT_EQ(tables[p].bindings[0].type, pass.tables[p].type);
      EXPECT_EQ(tables[p].bindings[0].heapOffset, 0u);
    }
    state->Release();
    signature->Release();
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

}  // namespace
}  // namespace pipeline_test
