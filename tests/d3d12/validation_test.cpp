// Platform rules the stand-in enforces: each breach is reported under its rule, and a
// correct sequence reports nothing.
#include <chrono>
#include <thread>

#include <standin.h>

#include "device_fixture.h"

namespace d3d12test {
namespace {

class ValidationTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    rtvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, false);
    dsvHeap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, false);
    target = Texture(DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                     D3D12_RESOURCE_STATE_COMMON, 64, 64);
    depth = Texture(DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, D3D12_RESOURCE_STATE_COMMON, 64, 64);
    device->CreateRenderTargetView(target, nullptr, Slot(rtvHeap, 0));
    device->CreateDepthStencilView(depth, nullptr, Slot(dsvHeap, 0));
  }

  ID3D12DescriptorHeap* rtvHeap = nullptr;
  ID3D12DescriptorHeap* dsvHeap = nullptr;
  ID3D12Resource* target = nullptr;
  ID3D12Resource* depth = nullptr;
  const float white[4] = {1, 1, 1, 1};
};

TEST_F(ValidationTest, BarrierFromTheWrongStateIsReported) {
  Begin();
  D3D12_RESOURCE_BARRIER wrong =
      Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);  // it is in COMMON
  list->ResourceBarrier(1, &wrong);
  Submit();
  ExpectErrors("barrier-state-mismatch", 1);
}

TEST_F(ValidationTest, ClearOfATargetNotInRenderTargetStateIsReported) {
  Begin();
  list->ClearRenderTargetView(Slot(rtvHeap, 0), white, 0, nullptr);
  Submit();
  ExpectErrors("clear-state", 1);
}

TEST_F(ValidationTest, DepthClearOutsideDepthWriteIsReported) {
  Begin();
  list->ClearDepthStencilView(Slot(dsvHeap, 0), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
  Submit();
  ExpectErrors("depth-state", 1);
}

TEST_F(ValidationTest, CommandListMisuseIsReported) {
  D3D12_VIEWPORT viewport{0, 0, 64, 64, 0, 1};
  list->RSSetViewports(1, &viewport);  // closed since SetUp
  ExpectErrors("list-closed", 1);

  Begin();
  EXPECT_EQ(list->Reset(allocator, nullptr), E_FAIL);
  ExpectErrors("reset-while-recording", 1);
  EXPECT_EQ(allocator->Reset(), E_FAIL);
  ExpectErrors("allocator-reset-while-recording", 1);
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  ExpectErrors("execute-open-list", 1);
  Submit();
  EXPECT_EQ(list->Close(), E_FAIL);
  ExpectErrors("list-closed", 1);
}

TEST_F(ValidationTest, AllocatorResetWhileItsWorkRunsIsReportedAndWaitsForIt) {
  ID3D12Fence* gate = nullptr;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&gate)), S_OK);
  queue->Wait(gate, 1);
  Begin();
  list->Close();
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  // The gate opens once Reset has seen the work in flight and reported it, so the report
  // never depends on which thread runs first; the bound only keeps a missing report from
  // hanging the test.
  std::thread opener([gate] {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (standin::ValidationErrors("allocator-in-flight") == 0 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gate->Signal(1);
  });
  EXPECT_EQ(allocator->Reset(), S_OK);
  opener.join();
  ExpectErrors("allocator-in-flight", 1);
  gate->Release();
}

TEST_F(ValidationTest, CommonTextureReadByACopyDecaysBackToCommon) {
  // Named COPY_SOURCE, so the helper records no barrier: the copy itself promotes the texture.
  testsupport::ReadBack(device, queue, target, D3D12_RESOURCE_STATE_COPY_SOURCE);
  Begin();
  D3D12_RESOURCE_BARRIER toTarget =
      Transition(target, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
  D3D12_RESOURCE_BARRIER back = Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
  list->ResourceBarrier(1, &toTarget);
  list->ResourceBarrier(1, &back);
  Submit();
}

struct BadResource {
  const char* name;
  D3D12_HEAP_TYPE heap;
  D3D12_RESOURCE_DESC desc;
  D3D12_RESOURCE_STATES state;
  const char* rule;
};

const BadResource kBadResources[] = {
    {"buffer of height 0", D3D12_HEAP_TYPE_UPLOAD,
     {D3D12_RESOURCE_DIMENSION_BUFFER, 0, 256, 0, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0}, D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
      D3D12_RESOURCE_FLAG_NONE},
     D3D12_RESOURCE_STATE_GENERIC_READ, "invalid-argument"},
    {"upload buffer not in GENERIC_READ", D3D12_HEAP_TYPE_UPLOAD,
     {D3D12_RESOURCE_DIMENSION_BUFFER, 0, 256, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0}, D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
      D3D12_RESOURCE_FLAG_NONE},
     D3D12_RESOURCE_STATE_COMMON, "heap-state"},
    {"texture in an upload heap", D3D12_HEAP_TYPE_UPLOAD,
     {D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, 64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
      D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE},
     D3D12_RESOURCE_STATE_GENERIC_READ, "invalid-argument"},
    {"depth format as render target", D3D12_HEAP_TYPE_DEFAULT,
     {D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, 64, 64, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D12_TEXTURE_LAYOUT_UNKNOWN,
      D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET},
     D3D12_RESOURCE_STATE_COMMON, "invalid-argument"},
};

TEST_F(ValidationTest, InvalidResourceDescriptionsAreRefused) {
  for (const BadResource& bad : kBadResources) {
    D3D12_HEAP_PROPERTIES heap{bad.heap, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    ID3D12Resource* resource = reinterpret_cast<ID3D12Resource*>(1);
    EXPECT_EQ(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &bad.desc, bad.state, nullptr,
                                              IID_ID3D12Resource, Out(&resource)),
              E_INVALIDARG)
        << bad.name;
    EXPECT_EQ(resource, nullptr) << bad.name;
    ExpectErrors(bad.rule, 1);
  }
}

TEST_F(ValidationTest, NullArgumentsAreRefused) {
  void* out = nullptr;
  EXPECT_EQ(device->CreateCommandQueue(nullptr, IID_ID3D12CommandQueue, &out), E_INVALIDARG);
  EXPECT_EQ(device->CreateCommittedResource(nullptr, D3D12_HEAP_FLAG_NONE, nullptr, D3D12_RESOURCE_STATE_COMMON,
                                            nullptr, IID_ID3D12Resource, &out),
            E_INVALIDARG);
  D3D12_DESCRIPTOR_HEAP_DESC empty{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 0, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  EXPECT_EQ(device->CreateDescriptorHeap(&empty, IID_ID3D12DescriptorHeap, &out), E_INVALIDARG);
  EXPECT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, nullptr), E_POINTER);
  EXPECT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, nullptr, nullptr,
                                      IID_ID3D12GraphicsCommandList, &out),
            E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  ExpectErrors("invalid-argument", 5);
}

TEST_F(ValidationTest, MapOfADefaultHeapTextureIsRefused) {
  void* data = nullptr;
  EXPECT_EQ(target->Map(0, nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(data, nullptr);
  ExpectErrors("map-default-heap", 1);
}

}  // namespace
}  // namespace d3d12test
