// The Device right after construction: members, registries, descriptors, states; and
// what its destruction leaves behind.
#include <gtest/gtest.h>
#include <standin.h>

#include <d3d12/descriptor_heap.h>

#include "device/environment.h"

namespace tessarok_test {
namespace {

using standin::d3d12::AsDescriptorHeap;
using standin::d3d12::DescriptorKind;

class ConstructionTest : public DeviceSuite {};

TEST_F(ConstructionTest, CountersAndFenceValue) {
  EXPECT_EQ(device->fenceValue, 1u);
  EXPECT_EQ(device->renderTargetCount, 66);
  EXPECT_EQ(device->depthBufferCount, 66);
  EXPECT_EQ(device->fence->GetCompletedValue(), 0u);
}

TEST_F(ConstructionTest, RegistriesHoldOneEntryPerId) {
  struct Count {
    const char* name;
    size_t actual;
    size_t expected;
  };
  const Count counts[] = {
      {"renderTargets", device->renderTargets.size(), 66},
      {"depthBuffers", device->depthBuffers.size(), 66},
      {"constantBuffers", device->constantBuffers.size(), 32},
      {"buffers", device->buffers.size(), 256},
      {"rootSignatures", device->rootSignatures.size(), 2},
      {"pipelineStates", device->pipelineStates.size(), 2},
      {"rtvCpuHandles", device->rtvCpuHandles.size(), 66},
      {"dsvCpuHandles", device->dsvCpuHandles.size(), 66},
      {"cbvCpuHandles", device->cbvCpuHandles.size(), 32},
      {"srvCpuHandles", device->srvCpuHandles.size(), 322},
      {"cbvGpuHandles", device->cbvGpuHandles.size(), 32},
      {"srvGpuHandles", device->srvGpuHandles.size(), 322},
      {"vertexBufferViews", device->vertexBufferViews.size(), 0},
  };
  for (const Count& count : counts) EXPECT_EQ(count.actual, count.expected) << count.name;
  for (auto& entry : device->renderTargets) EXPECT_NE(entry.second, nullptr) << "render target " << entry.first;
  for (auto& entry : device->depthBuffers) EXPECT_NE(entry.second, nullptr) << "depth buffer " << entry.first;
  for (auto& entry : device->buffers) EXPECT_NE(entry.second, nullptr) << "buffer " << entry.first;
}

TEST_F(ConstructionTest, HandlesStepThroughTheirHeaps) {
  UINT rtvStep = device->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  UINT viewStep = device->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  EXPECT_EQ(device->rtvCpuHandles[0].ptr, device->rtvHeap->GetCPUDescriptorHandleForHeapStart().ptr);
  EXPECT_EQ(device->rtvCpuHandles[65].ptr - device->rtvCpuHandles[0].ptr, 65u * rtvStep);
  EXPECT_EQ(device->srvGpuHandles[321].ptr - device->srvGpuHandles[0].ptr, 321u * viewStep);
  EXPECT_EQ(device->cbvGpuHandles[0].ptr, device->cbvHeap->GetGPUDescriptorHandleForHeapStart().ptr);
}

// srvHeap: texture views at the IDs of the offscreen targets, copies of the 32
// constant-buffer views at 66-97 (so that one draw's tables can share a heap), and
// nothing at 0, 1 and 98-321.
TEST_F(ConstructionTest, ShaderVisibleHeapsHoldTheirViews) {
  auto* srv = AsDescriptorHeap(device->srvHeap);
  auto* cbv = AsDescriptorHeap(device->cbvHeap);
  for (uint32_t slot = 0; slot < 322; ++slot) {
    DescriptorKind expected = DescriptorKind::Empty;
    if (slot >= 2 && slot <= 65) expected = DescriptorKind::Srv;
    if (slot >= 66 && slot <= 97) expected = DescriptorKind::Cbv;
    EXPECT_EQ(srv->At(slot).kind, expected) << "srvHeap slot " << slot;
  }
  for (uint32_t id = 0; id < 32; ++id) {
    ASSERT_EQ(cbv->At(id).kind, DescriptorKind::Cbv);
    const auto& copy = srv->At(66 + id);
    EXPECT_EQ(copy.resource, cbv->At(id).resource) << "constant buffer " << id;
    EXPECT_EQ(copy.size, 32768u);
  }
}

TEST_F(ConstructionTest, ResourcesHaveTheirKinds) {
  struct Case {
    const char* name;
    ID3D12Resource* resource;
    D3D12_RESOURCE_DIMENSION dimension;
    UINT64 width;
    DXGI_FORMAT format;
  };
  const Case cases[] = {
      {"swap-chain buffer", device->renderTargets[1], D3D12_RESOURCE_DIMENSION_TEXTURE2D, 1280,
       DXGI_FORMAT_R8G8B8A8_UNORM},
      {"offscreen target", device->renderTargets[65], D3D12_RESOURCE_DIMENSION_TEXTURE2D, 1280,
       DXGI_FORMAT_R32G32B32A32_FLOAT},
      {"depth buffer", device->depthBuffers[0], D3D12_RESOURCE_DIMENSION_TEXTURE2D, 1280, DXGI_FORMAT_D32_FLOAT},
      {"buffer", device->buffers[255], D3D12_RESOURCE_DIMENSION_BUFFER, 4718592, DXGI_FORMAT_UNKNOWN},
      {"constant buffer", device->constantBuffers[31], D3D12_RESOURCE_DIMENSION_BUFFER, 32768, DXGI_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    D3D12_RESOURCE_DESC desc = c.resource->GetDesc();
    EXPECT_EQ(desc.Dimension, c.dimension) << c.name;
    EXPECT_EQ(desc.Width, c.width) << c.name;
    EXPECT_EQ(desc.Format, c.format) << c.name;
  }
}

TEST(DeviceLifetime, DestructionReleasesEveryObject) {
  ScratchDirectory scratch;
  scratch.PutShipped(0);
  scratch.PutShipped(1);
  TestWindow();
  int before = standin::LiveObjectsTotal();
  for (int round = 0; round < 2; ++round) {
    CapturedStdout([] {
      Device device(TestWindow());
      EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Device), 1);
      EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::SwapChain), 1);
    });
    EXPECT_EQ(standin::LiveObjectsTotal(), before) << "round " << round;
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

}  // namespace
}  // namespace tessarok_test
