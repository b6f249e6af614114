// A device with one queue, allocator, command list and fence, and the resources a pass
// of the system uses, made the way the system makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <d3d12.h>
#include <d3dcompiler.h>

#include "support/readback.h"

namespace d3d12test {

constexpr UINT kWidth = 1280;
constexpr UINT kHeight = 720;

using testsupport::Transition;

// The code of one entry point of a test's HLSL file and, on request, its root signature.
inline std::vector<uint8_t> CompileEntryPoint(const char16_t* file, const char* entryPoint, const char* target,
                                              ID3DBlob** signature) {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT result = D3DCompileFromFile(file, nullptr, nullptr, entryPoint, target, 0, 0, &code, &errors);
  EXPECT_EQ(result, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  if (errors) errors->Release();
  std::vector<uint8_t> bytes;
  if (!code) return bytes;
  const uint8_t* data = static_cast<const uint8_t*>(code->GetBufferPointer());
  bytes.assign(data, data + code->GetBufferSize());
  if (signature) {
    EXPECT_EQ(D3DGetBlobPart(data, bytes.size(), D3D_BLOB_ROOT_SIGNATURE, 0, signature), S_OK);
  }
  code->Release();
  return bytes;
}

// Unculled triangles without depth into one RGBA32F target: what a read-back of a shader's
// colour needs, nothing more.
inline D3D12_GRAPHICS_PIPELINE_STATE_DESC OneTargetPipelineDesc(ID3D12RootSignature* signature,
                                                                const std::vector<uint8_t>& vertexCode,
                                                                const std::vector<uint8_t>& pixelCode) {
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = signature;
  desc.VS = {vertexCode.data(), vertexCode.size()};
  desc.PS = {pixelCode.data(), pixelCode.size()};
  desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = 0xffffffff;
  desc.RasterizerState = {D3D12_FILL_MODE_SOLID, D3D12_CULL_MODE_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, 0,
                          D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = DXGI_FORMAT_R32G32B32A32_FLOAT;
  desc.SampleDesc = {1, 0};
  return desc;
}

class DeviceTest : public testsupport::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_1, IID_ID3D12Device, Out(&device)), S_OK);
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    ASSERT_EQ(device->CreateCommandQueue(&queueDesc, IID_ID3D12CommandQueue, Out(&queue)), S_OK);
    ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                             Out(&allocator)),
              S_OK);
    ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                        IID_ID3D12GraphicsCommandList, Out(&list)),
              S_OK);
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&fence)), S_OK);
    list->Close();
  }

  void TearDown() override {
    for (ID3D12Resource* resource : resources) resource->Release();
    for (ID3D12DescriptorHeap* heap : heaps) heap->Release();
    if (fence) fence->Release();
    if (list) list->Release();
    if (allocator) allocator->Release();
    if (queue) queue->Release();
    if (device) device->Release();
    StandinTest::TearDown();
  }

  template <class T>
  static void** Out(T** pointer) {
    return reinterpret_cast<void**>(pointer);
  }

  ID3D12Resource* Texture(DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                          UINT width = kWidth, UINT height = kHeight) {
    D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, width, height, 1, 1, format, {1, 0},
                             D3D12_TEXTURE_LAYOUT_UNKNOWN, flags};
    ID3D12Resource* resource = nullptr;
    EXPECT_EQ(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_ID3D12Resource,
                                              Out(&resource)),
              S_OK);
    if (resource) resources.push_back(resource);
    return resource;
  }

  ID3D12Resource* UploadBuffer(UINT64 size) { return Buffer(D3D12_HEAP_TYPE_UPLOAD, size); }

  ID3D12Resource* Buffer(D3D12_HEAP_TYPE type, UINT64 size) {
    D3D12_HEAP_PROPERTIES heap{type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_BUFFER, 0, size, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0},
                             D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_NONE};
    D3D12_RESOURCE_STATES state =
        type == D3D12_HEAP_TYPE_READBACK ? D3D12_RESOURCE_STATE_COPY_DEST : D3D12_RESOURCE_STATE_GENERIC_READ;
    ID3D12Resource* resource = nullptr;
    EXPECT_EQ(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_ID3D12Resource,
                                              Out(&resource)),
              S_OK);
    if (resource) resources.push_back(resource);
    return resource;
  }

  ID3D12DescriptorHeap* Heap(D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count, bool shaderVisible) {
    D3D12_DESCRIPTOR_HEAP_DESC desc{type, count,
                                    shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE
                                                  : D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                                    0};
    ID3D12DescriptorHeap* heap = nullptr;
    EXPECT_EQ(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, Out(&heap)), S_OK);
    if (heap) heaps.push_back(heap);
    return heap;
  }

  D3D12_CPU_DESCRIPTOR_HANDLE Slot(ID3D12DescriptorHeap* heap, UINT index) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
    handle.ptr += SIZE_T(index) * device->GetDescriptorHandleIncrementSize(heap->GetDesc().Type);
    return handle;
  }

  D3D12_GPU_DESCRIPTOR_HANDLE Gpu(ID3D12DescriptorHeap* heap, UINT index) {
    D3D12_GPU_DESCRIPTOR_HANDLE handle = heap->GetGPUDescriptorHandleForHeapStart();
    handle.ptr += UINT64(index) * device->GetDescriptorHandleIncrementSize(heap->GetDesc().Type);
    return handle;
  }

  static void Write(ID3D12Resource* buffer, const void* bytes, size_t size) {
    void* mapped = nullptr;
    ASSERT_EQ(buffer->Map(0, nullptr, &mapped), S_OK);
    std::memcpy(mapped, bytes, size);
    buffer->Unmap(0, nullptr);
  }

  // Clears a texture in COMMON through its render-target view, in a list of its own.
  void ClearTexture(ID3D12Resource* texture, D3D12_CPU_DESCRIPTOR_HANDLE rtv, const testsupport::Rgba& colour) {
    Begin();
    D3D12_RESOURCE_BARRIER there = Transition(texture, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_RESOURCE_BARRIER back = Transition(texture, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COMMON);
    list->ResourceBarrier(1, &there);
    list->ClearRenderTargetView(rtv, colour.data(), 0, nullptr);
    list->ResourceBarrier(1, &back);
    Submit();
  }

  void Begin() {
    allocator->Reset();
    list->Reset(allocator, nullptr);
  }

  // Closes, executes and waits, as the system's EndPass does.
  void Submit() {
    list->Close();
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    queue->Signal(fence, ++fenceValue);
    fence->SetEventOnCompletion(fenceValue, nullptr);
  }

  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  UINT64 fenceValue = 0;
  std::vector<ID3D12Resource*> resources;
  std::vector<ID3D12DescriptorHeap*> heaps;
};

}  // namespace d3d12test
