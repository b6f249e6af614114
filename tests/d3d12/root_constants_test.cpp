// Root constants through SetGraphicsRoot32BitConstants, a whole 64-DWORD signature of
// them: those past the device's push constants (128 bytes on lavapipe) reach the shader
// as well as those within, and each draw reads the values set before it.
#include <d3dcompiler.h>

#include "device_fixture.h"

namespace d3d12test {
namespace {

using testsupport::ReadBack;
using testsupport::Rgba;
using testsupport::TexelNear;

constexpr UINT kSize = 16;
constexpr UINT kLastFloat4 = 28;  // DWORD offset of each parameter's last float4

std::vector<uint8_t> Compile(const char* entryPoint, const char* target, ID3DBlob** signature) {
  return CompileEntryPoint(u"root_constants.hlsl", entryPoint, target, signature);
}

class RootConstantsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ID3DBlob* signatureBlob = nullptr;
    std::vector<uint8_t> vertexCode = Compile("VSMain", "vs_5_0", &signatureBlob);
    std::vector<uint8_t> pixelCode = Compile("PSMain", "ps_5_0", nullptr);
    ASSERT_TRUE(signatureBlob);
    ASSERT_EQ(device->CreateRootSignature(0, signatureBlob->GetBufferPointer(), signatureBlob->GetBufferSize(),
                                          IID_ID3D12RootSignature, Out(&signature)),
              S_OK);
    signatureBlob->Release();

    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = OneTargetPipelineDesc(signature, vertexCode, pixelCode);
    ASSERT_EQ(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, Out(&pipeline)), S_OK);

    rtvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, false);
    target = Texture(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                     D3D12_RESOURCE_STATE_COMMON, kSize, kSize);
    rtv = Slot(rtvHeap, 0);
    device->CreateRenderTargetView(target, nullptr, rtv);
  }

  void TearDown() override {
    if (pipeline) pipeline->Release();
    if (signature) signature->Release();
    DeviceTest::TearDown();
  }

  // One pass; `draws` sets root constants and draws.
  template <class Draws>
  void Pass(Draws draws) {
    Begin();
    const Rgba clear = {0, 0, 0, 0};
    D3D12_VIEWPORT viewport{0, 0, float(kSize), float(kSize), 0, 1};
    list->RSSetViewports(1, &viewport);
    D3D12_RESOURCE_BARRIER there = Transition(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_RESOURCE_BARRIER back = Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    list->ResourceBarrier(1, &there);
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    list->ClearRenderTargetView(rtv, clear.data(), 0, nullptr);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->SetGraphicsRootSignature(signature);
    list->SetPipelineState(pipeline);
    draws();
    list->ResourceBarrier(1, &back);
    Submit();
  }

  void Scissor(LONG left, LONG right) {
    D3D12_RECT scissor{left, 0, right, LONG(kSize)};
    list->RSSetScissorRects(1, &scissor);
  }

  ID3D12RootSignature* signature = nullptr;
  ID3D12PipelineState* pipeline = nullptr;
  ID3D12DescriptorHeap* rtvHeap = nullptr;
  ID3D12Resource* target = nullptr;
  D3D12_CPU_DESCRIPTOR_HANDLE rtv{};
};

TEST_F(RootConstantsTest, ValuesWithinAndBeyondThePushConstantsReachTheShaders) {
  const Rgba scale = {0.5f, 1.0f, 0.25f, 1.0f};
  const Rgba colour = {1.0f, 0.5f, 1.0f, 0.75f};
  Pass([&] {
    Scissor(0, kSize);
    list->SetGraphicsRoot32BitConstants(0, 4, scale.data(), kLastFloat4);
    list->SetGraphicsRoot32BitConstants(1, 4, colour.data(), kLastFloat4);
    list->DrawInstanced(3, 1, 0, 0);
  });
  EXPECT_TRUE(testsupport::AllTexelsNear(ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COMMON),
                                         {0.5f, 0.5f, 0.25f, 0.75f}));
}

// Values set between two draws of one list change only the second draw, on both paths;
// values a draw does not set stay those set earlier in the list.
TEST_F(RootConstantsTest, EachDrawReadsTheValuesSetBeforeIt) {
  const Rgba one = {1, 1, 1, 1};
  const Rgba half = {0.5f, 0.5f, 0.5f, 0.5f};
  const Rgba red = {1, 0, 0, 1};
  const Rgba blue = {0, 0, 1, 1};
  Pass([&] {
    list->SetGraphicsRoot32BitConstants(0, 4, one.data(), kLastFloat4);
    list->SetGraphicsRoot32BitConstants(1, 4, red.data(), kLastFloat4);
    Scissor(0, 4);
    list->DrawInstanced(3, 1, 0, 0);
    list->SetGraphicsRoot32BitConstants(1, 4, blue.data(), kLastFloat4);
    Scissor(4, 8);
    list->DrawInstanced(3, 1, 0, 0);
    list->SetGraphicsRoot32BitConstants(0, 4, half.data(), kLastFloat4);
    Scissor(8, 12);
    list->DrawInstanced(3, 1, 0, 0);
  });
  testsupport::Texels texels = ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COMMON);
  EXPECT_TRUE(TexelNear(texels, 1, 5, red));
  EXPECT_TRUE(TexelNear(texels, 5, 5, blue));
  EXPECT_TRUE(TexelNear(texels, 9, 5, {0, 0, 0.5f, 0.5f}));
  EXPECT_TRUE(TexelNear(texels, 13, 5, {0, 0, 0, 0}));
}

TEST_F(RootConstantsTest, ValuesOutsideTheParameterOrOnAnotherKindAreRefused) {
  const float values[33] = {};
  Pass([&] {
    list->SetGraphicsRoot32BitConstants(1, 4, values, 29);  // DWORDs 29..32 of 32
    list->SetGraphicsRoot32BitConstants(0, 33, values, 0);
    list->SetGraphicsRoot32BitConstants(2, 1, values, 0);   // no such parameter
  });
  ExpectErrors("invalid-argument", 3);
}

}  // namespace
}  // namespace d3d12test
