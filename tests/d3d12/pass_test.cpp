// Passes recorded the way the system records them, read back pixel by pixel.
#include "device_fixture.h"

#include <standin.h>

namespace d3d12test {
namespace {

using testsupport::AllTexelsNear;
using testsupport::ReadBack;
using testsupport::Rgba;

class PassTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    rtvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4, false);
    dsvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, false);
    for (UINT i = 0; i < 4; ++i) {
      targets[i] = Texture(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                           D3D12_RESOURCE_STATE_COMMON);
      device->CreateRenderTargetView(targets[i], nullptr, Slot(rtvHeap, i));
      rtvs[i] = Slot(rtvHeap, i);
    }
    depth = Texture(DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    device->CreateDepthStencilView(depth, nullptr, Slot(dsvHeap, 0));
    dsv = Slot(dsvHeap, 0);
  }

  // BeginPass and EndPass of the system, with one clear colour per target.
  void RecordPass(UINT count, const Rgba* colors, float depthValue) {
    D3D12_RESOURCE_BARRIER begin[4];
    D3D12_RESOURCE_BARRIER end[4];
    for (UINT i = 0; i < count; ++i) {
      begin[i] = Transition(targets[i], D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
      end[i] = Transition(targets[i], D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    }
    Begin();
    D3D12_VIEWPORT viewport{0, 0, 1280, 720, 0, 1};
    D3D12_RECT scissor{0, 0, 1280, 720};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    list->ResourceBarrier(count, begin);
    list->OMSetRenderTargets(count, rtvs, FALSE, &dsv);
    for (UINT i = 0; i < count; ++i) list->ClearRenderTargetView(rtvs[i], colors[i].data(), 0, nullptr);
    list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, depthValue, 0, 0, nullptr);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->ResourceBarrier(count, end);
    Submit();
  }

  ID3D12DescriptorHeap* rtvHeap = nullptr;
  ID3D12DescriptorHeap* dsvHeap = nullptr;
  ID3D12Resource* targets[4] = {};
  ID3D12Resource* depth = nullptr;
  D3D12_CPU_DESCRIPTOR_HANDLE rtvs[4] = {};
  D3D12_CPU_DESCRIPTOR_HANDLE dsv = {};
};

const Rgba kColors[4] = {{1, 1, 1, 1}, {1, 0, 0, 1}, {0, 0.5f, 0, 0.25f}, {0.125f, 0.25f, 0.75f, 0}};

TEST_F(PassTest, FourTargetPassClearsEachTargetToItsColourAndDepthToOne) {
  RecordPass(4, kColors, 1.0f);
  for (UINT i = 0; i < 4; ++i) {
    EXPECT_TRUE(AllTexelsNear(ReadBack(device, queue, targets[i], D3D12_RESOURCE_STATE_COMMON), kColors[i]))
        << "target " << i;
  }
  EXPECT_TRUE(AllTexelsNear(ReadBack(device, queue, depth, D3D12_RESOURCE_STATE_DEPTH_WRITE), {1, 0, 0, 0}));
}

TEST_F(PassTest, PassWithoutTargetsClearsOnlyTheDepth) {
  RecordPass(4, kColors, 1.0f);
  const Rgba black[4] = {};
  RecordPass(0, black, 0.25f);
  EXPECT_TRUE(AllTexelsNear(ReadBack(device, queue, depth, D3D12_RESOURCE_STATE_DEPTH_WRITE), {0.25f, 0, 0, 0}));
  EXPECT_TRUE(AllTexelsNear(ReadBack(device, queue, targets[1], D3D12_RESOURCE_STATE_COMMON), kColors[1]))
      << "a pass without colour targets must leave them alone";
}

TEST_F(PassTest, LaterClearOfTheSameTargetWins) {
  Begin();
  D3D12_RESOURCE_BARRIER there =
      Transition(targets[0], D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
  list->ResourceBarrier(1, &there);
  list->ClearRenderTargetView(rtvs[0], kColors[1].data(), 0, nullptr);
  list->ClearRenderTargetView(rtvs[0], kColors[2].data(), 0, nullptr);
  D3D12_RESOURCE_BARRIER back =
      Transition(targets[0], D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  list->ResourceBarrier(1, &back);
  Submit();
  EXPECT_TRUE(AllTexelsNear(ReadBack(device, queue, targets[0], D3D12_RESOURCE_STATE_COMMON), kColors[2]));
}

TEST_F(PassTest, ClearWithRectanglesTouchesOnlyThem) {
  RecordPass(1, kColors, 1.0f);
  Begin();
  D3D12_RESOURCE_BARRIER there =
      Transition(targets[0], D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
  D3D12_RESOURCE_BARRIER back =
      Transition(targets[0], D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  list->ResourceBarrier(1, &there);
  D3D12_RECT rect{10, 20, 30, 40};
  list->ClearRenderTargetView(rtvs[0], kColors[1].data(), 1, &rect);
  list->ResourceBarrier(1, &back);
  Submit();
  testsupport::Texels texels = ReadBack(device, queue, targets[0], D3D12_RESOURCE_STATE_COMMON);
  EXPECT_TRUE(testsupport::TexelNear(texels, 10, 20, kColors[1]));
  EXPECT_TRUE(testsupport::TexelNear(texels, 29, 39, kColors[1]));
  EXPECT_TRUE(testsupport::TexelNear(texels, 30, 39, kColors[0]));
  EXPECT_TRUE(testsupport::TexelNear(texels, 9, 20, kColors[0]));
}

TEST_F(PassTest, StartUpSequenceAndAHundredPassesReportNoErrors) {
  for (int pass = 0; pass < 100; ++pass) RecordPass(pass % 2 ? 4 : 1, kColors, 1.0f);
  EXPECT_TRUE(AllTexelsNear(ReadBack(device, queue, targets[3], D3D12_RESOURCE_STATE_COMMON), kColors[3]));
}

}  // namespace
}  // namespace d3d12test
