// Two pipelines of one root signature whose shaders read different descriptor tables, so
// one pipeline's static samplers and spilled root constants sit at the Vulkan set index
// where the other reads a table. Switching between them with the tables bound once must
// hand each draw its own sets: pixels read back, no validation error of either layer.

#include <standin.h>

#include <d3dcompiler.h>

#include "device_fixture.h"

namespace d3d12test {
namespace {

using testsupport::ReadBack;
using testsupport::Rgba;
using testsupport::TexelNear;

constexpr UINT kBand = 4;  // pixels per draw, side by side
constexpr UINT kMaxDraws = 4;
constexpr UINT kTargetWidth = kBand * kMaxDraws;
constexpr UINT kTargetHeight = 4;
constexpr UINT kScaleParameter = 4;  // b2, beyond the first 32 DWORDs of root constants

const Rgba kTint = {1, 0.5f, 0.25f, 1};
const Rgba kFirst = {0.5f, 1, 1, 1};
const Rgba kSecond = {1, 1, 0.5f, 1};
const Rgba kScale = {1, 1, 2, 1};
const Rgba kSampledColour = {0.5f, 0.5f, 0.5f, 1};        // tint * first * scale
const Rgba kThreeTablesColour = {0.5f, 0.5f, 0.125f, 1};  // tint * first * second
const Rgba kClear = {0, 0, 0, 0};

std::vector<uint8_t> Compile(const char* entryPoint, const char* target, ID3DBlob** signature) {
  return CompileEntryPoint(u"pipeline_switch.hlsl", entryPoint, target, signature);
}

// Sampled: tables 0-1, static samplers at set 2, spilled root constants at set 3.
// Three tables: tables 0-2, static samplers at set 3.
enum class Pipeline { Sampled, ThreeTables };

struct Step {
  Pipeline pipeline;
  UINT vertexCount;  // 0: a draw that draws nothing
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

class PipelineSwitchTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ID3DBlob* signatureBlob = nullptr;
    std::vector<uint8_t> vertexCode = Compile("VSMain", "vs_5_0", &signatureBlob);
    ASSERT_TRUE(signatureBlob);
    ASSERT_EQ(device->CreateRootSignature(0, signatureBlob->GetBufferPointer(), signatureBlob->GetBufferSize(),
                                          IID_ID3D12RootSignature, Out(&signature)),
              S_OK);
    signatureBlob->Release();
    sampled = MakePipeline(vertexCode, Compile("PSSampled", "ps_5_0", nullptr));
    threeTables = MakePipeline(vertexCode, Compile("PSThreeTables", "ps_5_0", nullptr));
    ASSERT_TRUE(sampled && threeTables);

    rtvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 3, false);
    shaderHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3, true);
    target = Texture(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                     D3D12_RESOURCE_STATE_COMMON, kTargetWidth, kTargetHeight);
    device->CreateRenderTargetView(target, nullptr, Slot(rtvHeap, 0));

    ID3D12Resource* constants = UploadBuffer(256);
    Write(constants, kTint.data(), sizeof kTint);
    D3D12_CONSTANT_BUFFER_VIEW_DESC view{constants->GetGPUVirtualAddress(), 256};
    device->CreateConstantBufferView(&view, Slot(shaderHeap, 0));
    const Rgba* colours[] = {&kFirst, &kSecond};
    for (UINT i = 0; i < 2; ++i) {
      ID3D12Resource* texture = Texture(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                        D3D12_RESOURCE_STATE_COMMON, 4, 4);
      device->CreateRenderTargetView(texture, nullptr, Slot(rtvHeap, 1 + i));
      device->CreateShaderResourceView(texture, nullptr, Slot(shaderHeap, 1 + i));
      ClearTexture(texture, Slot(rtvHeap, 1 + i), *colours[i]);
    }
  }

  void TearDown() override {
    for (ID3D12PipelineState* state : {sampled, threeTables}) {
      if (state) state->Release();
    }
    if (signature) signature->Release();
    DeviceTest::TearDown();
  }

  ID3D12PipelineState* MakePipeline(const std::vector<uint8_t>& vertexCode, const std::vector<uint8_t>& pixelCode) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = OneTargetPipelineDesc(signature, vertexCode, pixelCode);
    ID3D12PipelineState* state = nullptr;
    EXPECT_EQ(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, Out(&state)), S_OK);
    return state;
  }

  // One list: the tables and root constants set once, then step i draws with its
  // pipeline into band i.
  void Pass(const std::vector<Step>& steps) {
    Begin();
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = Slot(rtvHeap, 0);
    D3D12_VIEWPORT viewport{0, 0, float(kTargetWidth), float(kTargetHeight), 0, 1};
    list->RSSetViewports(1, &viewport);
    D3D12_RESOURCE_BARRIER there = Transition(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_RESOURCE_BARRIER back = Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    list->ResourceBarrier(1, &there);
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    list->ClearRenderTargetView(rtv, kClear.data(), 0, nullptr);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->SetGraphicsRootSignature(signature);
    list->SetDescriptorHeaps(1, &shaderHeap);
    for (UINT parameter = 0; parameter < 3; ++parameter) {
      list->SetGraphicsRootDescriptorTable(parameter, Gpu(shaderHeap, parameter));
    }
    list->SetGraphicsRoot32BitConstants(kScaleParameter, 4, kScale.data(), 0);
    for (size_t i = 0; i < steps.size(); ++i) {
      list->SetPipelineState(steps[i].pipeline == Pipeline::Sampled ? sampled : threeTables);
      D3D12_RECT scissor{LONG(i * kBand), 0, LONG((i + 1) * kBand), LONG(kTargetHeight)};
      list->RSSetScissorRects(1, &scissor);
      list->DrawInstanced(steps[i].vertexCount, 1, 0, 0);
    }
    list->ResourceBarrier(1, &back);
    Submit();
  }

  ID3D12RootSignature* signature = nullptr;
  ID3D12PipelineState* sampled = nullptr;
  ID3D12PipelineState* threeTables = nullptr;
  ID3D12DescriptorHeap* rtvHeap = nullptr;
  ID3D12DescriptorHeap* shaderHeap = nullptr;
  ID3D12Resource* target = nullptr;
};

// A draw that draws nothing still takes the pipeline's bindings, so the draw after it, of
// the other pipeline, must not take what that one left at its set indices for its own.
TEST_F(PipelineSwitchTest, EachDrawReadsItsOwnPipelinesSetsWithTheTablesBoundOnce) {
  const Step sampledDraw{Pipeline::Sampled, 3}, threeTablesDraw{Pipeline::ThreeTables, 3};
  const Step sampledNothing{Pipeline::Sampled, 0}, threeTablesNothing{Pipeline::ThreeTables, 0};
  const std::vector<Case> cases = {
      {"sampled, three tables, sampled", {sampledDraw, threeTablesDraw, sampledDraw}},
      {"three tables, sampled, three tables", {threeTablesDraw, sampledDraw, threeTablesDraw}},
      {"sampled, three tables drawing nothing, sampled, three tables",
       {sampledDraw, threeTablesNothing, sampledDraw, threeTablesDraw}},
      {"three tables, sampled drawing nothing, three tables, sampled",
       {threeTablesDraw, sampledNothing, threeTablesDraw, sampledDraw}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int layerErrorsBefore = standin::ValidationErrors("vulkan-validation");
    int errorsBefore = standin::ValidationErrors();
    Pass(test.steps);
    testsupport::Texels texels = ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COMMON);
    for (UINT i = 0; i < kMaxDraws; ++i) {
      bool drawn = i < test.steps.size() && test.steps[i].vertexCount > 0;
      const Rgba& expected = !drawn ? kClear
                             : test.steps[i].pipeline == Pipeline::Sampled ? kSampledColour
                                                                           : kThreeTablesColour;
      EXPECT_TRUE(TexelNear(texels, i * kBand + kBand / 2, kTargetHeight / 2, expected)) << "band " << i;
    }
    EXPECT_EQ(standin::ValidationErrors("vulkan-validation") - layerErrorsBefore, 0);
    EXPECT_EQ(standin::ValidationErrors() - errorsBefore, 0);
  }
}

}  // namespace
}  // namespace d3d12test
