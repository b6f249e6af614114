// Draws through pipeline states compiled from HLSL at run time: pixels read back, the
// draw-time rules, and a warm draw that allocates nothing.
#include <functional>

#include <standin.h>

#include <d3dcompiler.h>

#include "allocation_counter.h"
#include "device_fixture.h"

namespace d3d12test {
namespace {

using testsupport::ReadBack;
using testsupport::Rgba;
using testsupport::TexelNear;

constexpr UINT kSize = 64;

std::vector<uint8_t> Compile(const char* entryPoint, const char* target, ID3DBlob** signature) {
  return CompileEntryPoint(u"draw.hlsl", entryPoint, target, signature);
}

class DrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ID3DBlob* signatureBlob = nullptr;
    vertexCode = Compile("VSMain", "vs_5_0", &signatureBlob);
    pixelCode = Compile("PSMain", "ps_5_0", nullptr);
    ASSERT_TRUE(signatureBlob);
    ASSERT_EQ(device->CreateRootSignature(0, signatureBlob->GetBufferPointer(), signatureBlob->GetBufferSize(),
                                          IID_ID3D12RootSignature, Out(&signature)),
              S_OK);
    signatureBlob->Release();
    pipeline = MakePipeline(DXGI_FORMAT_R32G32B32A32_FLOAT);
    ASSERT_TRUE(pipeline);

    rtvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, false);
    dsvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, false);
    shaderHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, true);
    otherHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, true);
    target = Texture(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                     D3D12_RESOURCE_STATE_COMMON, kSize, kSize);
    source = Texture(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                     D3D12_RESOURCE_STATE_COMMON, kSize, kSize);
    depth = Texture(DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, D3D12_RESOURCE_STATE_DEPTH_WRITE,
                    kSize, kSize);
    rtv = Slot(rtvHeap, 0);
    sourceRtv = Slot(rtvHeap, 1);
    dsv = Slot(dsvHeap, 0);
    device->CreateRenderTargetView(target, nullptr, rtv);
    device->CreateRenderTargetView(source, nullptr, sourceRtv);
    device->CreateDepthStencilView(depth, nullptr, dsv);

    constants = UploadBuffer(256);
    const float tint[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    Write(constants, tint, sizeof tint);
    D3D12_CONSTANT_BUFFER_VIEW_DESC view{constants->GetGPUVirtualAddress(), 256};
    device->CreateConstantBufferView(&view, Slot(shaderHeap, 0));
    device->CreateShaderResourceView(source, nullptr, Slot(shaderHeap, 1));

    // Clip space: the triangle covers the upper-left half of the target at depth 0.5.
    const float vertices[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f};
    vertexBuffer = UploadBuffer(sizeof vertices);
    Write(vertexBuffer, vertices, sizeof vertices);
    vertexView = {vertexBuffer->GetGPUVirtualAddress(), sizeof vertices, 12};

    FillSource({1, 0.5f, 1, 1});
  }

  void TearDown() override {
    for (ID3D12PipelineState* state : {pipeline, otherPipeline}) {
      if (state) state->Release();
    }
    if (signature) signature->Release();
    DeviceTest::TearDown();
  }

  ID3D12PipelineState* MakePipeline(DXGI_FORMAT targetFormat) {
    static const D3D12_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                                     D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = signature;
    desc.VS = {vertexCode.data(), vertexCode.size()};
    desc.PS = {pixelCode.data(), pixelCode.size()};
    desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.BlendState.RenderTarget[0].SrcBlend = D3D12_BLEND_ONE;
    desc.BlendState.RenderTarget[0].DestBlend = D3D12_BLEND_ZERO;
    desc.BlendState.RenderTarget[0].BlendOp = D3D12_BLEND_OP_ADD;
    desc.BlendState.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
    desc.BlendState.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_ZERO;
    desc.BlendState.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
    desc.BlendState.RenderTarget[0].LogicOp = D3D12_LOGIC_OP_NOOP;
    desc.SampleMask = 0xffffffff;
    desc.RasterizerState = {D3D12_FILL_MODE_SOLID, D3D12_CULL_MODE_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, 0,
                            D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF};
    D3D12_DEPTH_STENCILOP_DESC keep{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                    D3D12_COMPARISON_FUNC_ALWAYS};
    desc.DepthStencilState = {TRUE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_LESS_EQUAL, FALSE, 0xff, 0xff,
                              keep, keep};
    desc.InputLayout = {&element, 1};
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = targetFormat;
    desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    desc.SampleDesc = {1, 0};
    ID3D12PipelineState* state = nullptr;
    EXPECT_EQ(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, Out(&state)), S_OK);
    return state;
  }

  void FillSource(const Rgba& color) { ClearTexture(source, sourceRtv, color); }

  // A pass of the system's shape with one draw; `breakIt` may spoil one binding first.
  template <class Breaker>
  void DrawPass(Breaker breakIt) {
    Begin();
    D3D12_VIEWPORT viewport{0, 0, float(kSize), float(kSize), 0, 1};
    D3D12_RECT scissor{0, 0, LONG(kSize), LONG(kSize)};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    D3D12_RESOURCE_BARRIER there = Transition(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_RESOURCE_BARRIER back = Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    list->ResourceBarrier(1, &there);
    list->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    list->ClearRenderTargetView(rtv, clear.data(), 0, nullptr);
    list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->SetGraphicsRootSignature(signature);
    list->SetPipelineState(pipeline);
    list->IASetVertexBuffers(0, 1, &vertexView);
    list->SetDescriptorHeaps(1, &shaderHeap);
    list->SetGraphicsRootDescriptorTable(0, Gpu(shaderHeap, 0));
    list->SetGraphicsRootDescriptorTable(1, Gpu(shaderHeap, 1));
    breakIt();
    list->DrawInstanced(3, 1, 0, 0);
    list->ResourceBarrier(1, &back);
    Submit();
  }
  void DrawPass() {
    DrawPass([] {});
  }

  std::vector<uint8_t> vertexCode;
  std::vector<uint8_t> pixelCode;
  ID3D12RootSignature* signature = nullptr;
  ID3D12PipelineState* pipeline = nullptr;
  ID3D12PipelineState* otherPipeline = nullptr;
  ID3D12DescriptorHeap* rtvHeap = nullptr;
  ID3D12DescriptorHeap* dsvHeap = nullptr;
  ID3D12DescriptorHeap* shaderHeap = nullptr;
  ID3D12DescriptorHeap* otherHeap = nullptr;
  ID3D12Resource* target = nullptr;
  ID3D12Resource* source = nullptr;
  ID3D12Resource* depth = nullptr;
  ID3D12Resource* constants = nullptr;
  ID3D12Resource* vertexBuffer = nullptr;
  D3D12_CPU_DESCRIPTOR_HANDLE rtv{}, sourceRtv{}, dsv{};
  D3D12_VERTEX_BUFFER_VIEW vertexView{};
  Rgba clear{0, 0, 0, 1};
};

TEST_F(DrawTest, TriangleCoversTheUpperLeftHalfWithTintTimesTexel) {
  DrawPass();
  testsupport::Texels colour = ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COMMON);
  const Rgba drawn{0.5f, 0.5f, 0.25f, 1};  // tint (0.5, 1, 0.25, 1) times texel (1, 0.5, 1, 1)
  EXPECT_TRUE(TexelNear(colour, 1, 1, drawn));
  EXPECT_TRUE(TexelNear(colour, kSize - 3, 1, drawn)) << "clip-space +y is the top row";
  EXPECT_TRUE(TexelNear(colour, 1, kSize - 3, drawn));
  EXPECT_TRUE(TexelNear(colour, kSize - 2, kSize - 2, clear));
  testsupport::Texels depths = ReadBack(device, queue, depth, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  EXPECT_TRUE(TexelNear(depths, 1, 1, {0.5f, 0, 0, 0}));
  EXPECT_TRUE(TexelNear(depths, kSize - 2, kSize - 2, {1, 0, 0, 0}));
}

TEST_F(DrawTest, StaticSamplerOfTheRootSignatureSamplesTheTexture) {
  std::vector<uint8_t> sampledCode = Compile("PSSampled", "ps_5_0", nullptr);
  std::swap(pixelCode, sampledCode);
  pipeline->Release();
  pipeline = MakePipeline(DXGI_FORMAT_R32G32B32A32_FLOAT);
  ASSERT_TRUE(pipeline);
  FillSource({0.5f, 1, 1, 1});
  DrawPass();
  EXPECT_TRUE(TexelNear(ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COMMON), 1, 1, {0.25f, 1, 0.25f, 1}));
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(DrawTest, TextureWrittenBetweenPassesIsReadFreshThroughTheSameTable) {
  DrawPass();
  FillSource({0, 1, 0, 1});
  DrawPass();
  EXPECT_TRUE(TexelNear(ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COMMON), 1, 1, {0, 1, 0, 1}));
}

TEST_F(DrawTest, DescriptorRewrittenBetweenPassesIsSeen) {
  DrawPass();
  const float red[4] = {1, 0, 0, 1};
  ID3D12Resource* otherConstants = UploadBuffer(256);
  Write(otherConstants, red, sizeof red);
  D3D12_CONSTANT_BUFFER_VIEW_DESC view{otherConstants->GetGPUVirtualAddress(), 256};
  device->CreateConstantBufferView(&view, Slot(shaderHeap, 0));
  DrawPass();
  EXPECT_TRUE(TexelNear(ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COMMON), 1, 1, {1, 0, 0, 1}));
}

TEST_F(DrawTest, BrokenBindingsAreReportedEachUnderItsRule) {
  D3D12_VERTEX_BUFFER_VIEW tooLong{vertexView.BufferLocation, 4096, 12};
  otherPipeline = MakePipeline(DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D12RootSignature* noSignature = nullptr;
  struct Case {
    const char* rule;
    std::function<void()> breakIt;
  } cases[] = {
      {"root-parameter-unbound",
       [&] {  // setting another signature and back leaves the tables unbound
         list->SetGraphicsRootSignature(noSignature);
         list->SetGraphicsRootSignature(signature);
       }},
      {"table-outside-heap", [&] { list->SetDescriptorHeaps(1, &otherHeap); }},
      {"descriptor-kind", [&] { list->SetGraphicsRootDescriptorTable(0, Gpu(shaderHeap, 1)); }},
      {"descriptor-kind", [&] { list->SetGraphicsRootDescriptorTable(1, Gpu(shaderHeap, 2)); }},
      {"format-mismatch", [&] { list->SetPipelineState(otherPipeline); }},
      {"vertex-buffer-range", [&] { list->IASetVertexBuffers(0, 1, &tooLong); }},
  };
  for (const Case& c : cases) {
    standin::ResetValidationErrors();
    DrawPass(c.breakIt);
    EXPECT_EQ(standin::ValidationErrors(c.rule), 1) << c.rule;
    EXPECT_EQ(standin::ValidationErrors(), 1) << c.rule;
  }
  standin::ResetValidationErrors();
}

TEST_F(DrawTest, DrawIntoATargetOutsideRenderTargetStateIsReported) {
  Begin();
  D3D12_VIEWPORT viewport{0, 0, float(kSize), float(kSize), 0, 1};
  list->RSSetViewports(1, &viewport);
  list->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
  list->SetGraphicsRootSignature(signature);
  list->SetPipelineState(pipeline);
  list->IASetVertexBuffers(0, 1, &vertexView);
  list->SetDescriptorHeaps(1, &shaderHeap);
  list->SetGraphicsRootDescriptorTable(0, Gpu(shaderHeap, 0));
  list->SetGraphicsRootDescriptorTable(1, Gpu(shaderHeap, 1));
  list->DrawInstanced(3, 1, 0, 0);
  Submit();
  ExpectErrors("resource-state", 1);
}

TEST_F(DrawTest, WarmDrawPassesAllocateNothing) {
  for (int warmUp = 0; warmUp < 3; ++warmUp) DrawPass();
  StartCountingAllocations();
  for (int frame = 0; frame < 10; ++frame) DrawPass();
  EXPECT_EQ(StopCountingAllocations(), 0);
}

}  // namespace
}  // namespace d3d12test
