// The device's objects as the system relies on them: handles, addresses, mappings,
// descriptions, footprints and interface queries.
#include <cstring>
#include <vector>

#include <standin.h>

#include "device_fixture.h"

namespace d3d12test {
namespace {

using DeviceObjectsTest = DeviceTest;

TEST_F(DeviceObjectsTest, HeapsHaveDisjointHandleRangesAndGpuHandlesOnlyWhenShaderVisible) {
  UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  ASSERT_GT(increment, 0u);
  ID3D12DescriptorHeap* first = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 322, true);
  ID3D12DescriptorHeap* second = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 32, true);
  ID3D12DescriptorHeap* rtv = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 66, false);
  SIZE_T a = first->GetCPUDescriptorHandleForHeapStart().ptr;
  SIZE_T b = second->GetCPUDescriptorHandleForHeapStart().ptr;
  EXPECT_TRUE(a + 322 * increment <= b || b + 32 * increment <= a) << "heap ranges overlap";
  EXPECT_EQ(first->GetGPUDescriptorHandleForHeapStart().ptr, a);
  EXPECT_EQ(rtv->GetGPUDescriptorHandleForHeapStart().ptr, 0u);
  EXPECT_EQ(rtv->GetDesc().NumDescriptors, 66u);
}

TEST_F(DeviceObjectsTest, UploadBuffersHaveDistinctAddressesAndOneStableMapping) {
  ID3D12Resource* a = UploadBuffer(32768);
  ID3D12Resource* b = UploadBuffer(4718592);
  D3D12_GPU_VIRTUAL_ADDRESS addressA = a->GetGPUVirtualAddress();
  D3D12_GPU_VIRTUAL_ADDRESS addressB = b->GetGPUVirtualAddress();
  EXPECT_NE(addressA, 0u);
  EXPECT_TRUE(addressA + 32768 <= addressB || addressB + 4718592 <= addressA);
  EXPECT_EQ(addressA % 256, 0u);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(a->Map(0, nullptr, &first), S_OK);
  std::memset(first, 0x5a, 272);
  a->Unmap(0, nullptr);
  ASSERT_EQ(a->Map(0, nullptr, &second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(static_cast<unsigned char*>(second)[271], 0x5a);
  a->Unmap(0, nullptr);
  D3D12_RESOURCE_DESC desc = b->GetDesc();
  EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
  EXPECT_EQ(desc.Width, 4718592u);
  EXPECT_EQ(desc.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
}

// What tests read the system's uploads with: each Unmap hands over the whole buffer as the
// CPU left it; an Unmap that unmaps nothing hands over nothing.
TEST_F(DeviceObjectsTest, AnUnmapHandsTheObserverTheBufferAsWritten) {
  struct Seen {
    ID3D12Resource* resource;
    std::vector<unsigned char> bytes;
  };
  std::vector<Seen> seen;
  auto collect = [](ID3D12Resource* resource, const unsigned char* bytes, size_t size, void* context) {
    static_cast<std::vector<Seen>*>(context)->push_back({resource, std::vector<unsigned char>(bytes, bytes + size)});
  };
  ID3D12Resource* buffer = UploadBuffer(64);
  standin::SetUnmapObserver(collect, &seen);
  unsigned char* mapped = nullptr;
  ASSERT_EQ(buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
  std::memset(mapped, 0, 64);
  std::memset(mapped, 0x5a, 16);
  buffer->Unmap(0, nullptr);
  buffer->Unmap(0, nullptr);
  standin::SetUnmapObserver(nullptr, nullptr);
  ASSERT_EQ(buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
  buffer->Unmap(0, nullptr);

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].resource, buffer);
  std::vector<unsigned char> expected(64, 0);
  std::memset(expected.data(), 0x5a, 16);
  EXPECT_EQ(seen[0].bytes, expected);
  ExpectErrors("unmap-unmapped", 1);
}

TEST_F(DeviceObjectsTest, BufferCopyMovesBytesThroughTheGpu) {
  ID3D12Resource* source = UploadBuffer(1024);
  ID3D12Resource* destination = Buffer(D3D12_HEAP_TYPE_READBACK, 1024);
  unsigned char* bytes = nullptr;
  source->Map(0, nullptr, reinterpret_cast<void**>(&bytes));
  for (int i = 0; i < 1024; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  source->Unmap(0, nullptr);
  Begin();
  list->CopyBufferRegion(destination, 256, source, 0, 512);
  Submit();
  unsigned char* copied = nullptr;
  destination->Map(0, nullptr, reinterpret_cast<void**>(&copied));
  EXPECT_EQ(std::memcmp(copied + 256, bytes, 512), 0);
  destination->Unmap(0, nullptr);

  Begin();
  // Neither can a readback buffer be read nor an upload buffer be written by the GPU.
  list->CopyBufferRegion(source, 0, destination, 0, 16);
  list->CopyBufferRegion(destination, 1000, source, 0, 100);
  Submit();
  ExpectErrors("resource-state", 2);
  ExpectErrors("copy-range", 1);
}

TEST_F(DeviceObjectsTest, FootprintsUsePitchesOf256Bytes) {
  struct Case {
    DXGI_FORMAT format;
    UINT width;
    UINT pitch;
  } cases[] = {{DXGI_FORMAT_R32G32B32A32_FLOAT, 1280, 20480}, {DXGI_FORMAT_R8G8B8A8_UNORM, 1280, 5120},
               {DXGI_FORMAT_R8G8B8A8_UNORM, 70, 512}, {DXGI_FORMAT_D32_FLOAT, 3, 256}};
  for (const Case& c : cases) {
    D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, c.width, 720, 1, 1, c.format, {1, 0},
                             D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE};
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT rows = 0;
    UINT64 rowSize = 0, total = 0;
    device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &rowSize, &total);
    EXPECT_EQ(footprint.Footprint.RowPitch, c.pitch) << c.format << " x " << c.width;
    EXPECT_EQ(rows, 720u);
    EXPECT_EQ(total, UINT64(c.pitch) * 719 + rowSize);
  }
}

TEST_F(DeviceObjectsTest, InterfacesAnswerTheirChainAndNameTheirDevice) {
  ID3D12Resource* buffer = UploadBuffer(256);
  void* object = nullptr;
  EXPECT_EQ(buffer->QueryInterface(IID_ID3D12Pageable, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(buffer->QueryInterface(IID_ID3D12Device, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ID3D12Device* owner = nullptr;
  EXPECT_EQ(list->GetDevice(IID_ID3D12Device, Out(&owner)), S_OK);
  EXPECT_EQ(owner, device);
  owner->Release();
  EXPECT_EQ(buffer->AddRef(), 2u);
  EXPECT_EQ(buffer->Release(), 1u);
}

TEST_F(DeviceObjectsTest, DeviceOutlivesItsChildren) {
  ID3D12Resource* buffer = UploadBuffer(256);
  resources.clear();
  device->Release();
  device = nullptr;
  EXPECT_EQ(buffer->GetGPUVirtualAddress() != 0, true);  // the device is still alive behind it
  fence->Release();
  fence = nullptr;
  list->Release();
  list = nullptr;
  allocator->Release();
  allocator = nullptr;
  queue->Release();
  queue = nullptr;
  EXPECT_GT(standin::LiveObjects(standin::ObjectKind::Device), 0);
  buffer->Release();
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Device), 0);
}

}  // namespace
}  // namespace d3d12test
