// The order of destruction: swap-chain buffers before the swap chain, the device last.
// Witnesses stand in for those members just before the Device is destroyed; each logs its
// Release and forwards every call to the object it replaces.
#include <gtest/gtest.h>
#include <standin.h>

#include <string>
#include <vector>

#include "device/environment.h"

namespace tessarok_test {
namespace {

std::vector<std::string> releases;
int liveAtDeviceRelease = -1;

template <class Interface>
class Witness : public Interface {
 public:
  Witness(Interface* inner, const char* name) : inner_(inner), name_(name) {}
  virtual ~Witness() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return inner_->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return inner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    releases.push_back(name_);
    OnRelease();
    ULONG remaining = inner_->Release();
    delete this;
    return remaining;
  }

 protected:
  virtual void OnRelease() {}
  Interface* inner_;
  std::string name_;
};

class ResourceWitness final : public Witness<ID3D12Resource> {
 public:
  using Witness::Witness;
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override { return inner_->GetDevice(iid, device); }
  HRESULT STDMETHODCALLTYPE Map(UINT subresource, const D3D12_RANGE* range, void** data) override {
    return inner_->Map(subresource, range, data);
  }
  void STDMETHODCALLTYPE Unmap(UINT subresource, const D3D12_RANGE* range) override { inner_->Unmap(subresource, range); }
  D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override { return inner_->GetDesc(); }
  D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override { return inner_->GetGPUVirtualAddress(); }
};

class SwapChainWitness final : public Witness<IDXGISwapChain3> {
 public:
  using Witness::Witness;
  HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override { return inner_->GetParent(iid, parent); }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override { return inner_->GetDevice(iid, device); }
  HRESULT STDMETHODCALLTYPE Present(UINT interval, UINT flags) override { return inner_->Present(interval, flags); }
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID iid, void** surface) override {
    return inner_->GetBuffer(buffer, iid, surface);
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override { return inner_->GetDesc(desc); }
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return inner_->GetCurrentBackBufferIndex(); }
};

class DeviceWitness final : public Witness<ID3D12Device> {
 public:
  using Witness::Witness;
  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID iid, void** out) override {
    return inner_->CreateCommandQueue(desc, iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID iid, void** out) override {
    return inner_->CreateCommandAllocator(type, iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID iid,
                                                        void** out) override {
    return inner_->CreateGraphicsPipelineState(desc, iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT mask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                              ID3D12PipelineState* state, REFIID iid, void** out) override {
    return inner_->CreateCommandList(mask, type, allocator, state, iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID iid, void** out) override {
    return inner_->CreateDescriptorHeap(desc, iid, out);
  }
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) override {
    return inner_->GetDescriptorHandleIncrementSize(type);
  }
  HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT mask, const void* blob, SIZE_T length, REFIID iid,
                                                void** out) override {
    return inner_->CreateRootSignature(mask, blob, length, iid, out);
  }
  void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override {
    inner_->CreateConstantBufferView(desc, dest);
  }
  void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override {
    inner_->CreateShaderResourceView(resource, desc, dest);
  }
  void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override {
    inner_->CreateRenderTargetView(resource, desc, dest);
  }
  void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override {
    inner_->CreateDepthStencilView(resource, desc, dest);
  }
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                                                    const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                                    const D3D12_CLEAR_VALUE* clear, REFIID iid, void** out) override {
    return inner_->CreateCommittedResource(heap, flags, desc, state, clear, iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateFence(UINT64 value, D3D12_FENCE_FLAGS flags, REFIID iid, void** out) override {
    return inner_->CreateFence(value, flags, iid, out);
  }
  void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count, UINT64 offset,
                                               D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rows,
                                               UINT64* rowSize, UINT64* total) override {
    inner_->GetCopyableFootprints(desc, first, count, offset, layouts, rows, rowSize, total);
  }

 protected:
  void OnRelease() override { liveAtDeviceRelease = standin::LiveObjectsTotal(); }
};

TEST(DeviceDestruction, ReleasesTheSwapChainBuffersBeforeTheSwapChainAndTheDeviceLast) {
  ScratchDirectory scratch;
  scratch.PutShipped(0);
  scratch.PutShipped(1);
  TestWindow();
  int before = standin::LiveObjectsTotal();
  {
    Device* device = nullptr;
    CapturedStdout([&] { device = new Device(TestWindow()); });
    device->renderTargets[0] = new ResourceWitness(device->renderTargets[0], "render target 0");
    device->renderTargets[1] = new ResourceWitness(device->renderTargets[1], "render target 1");
    device->swapChain = new SwapChainWitness(device->swapChain, "swap chain");
    device->device = new DeviceWitness(device->device, "device");
    delete device;
  }
  EXPECT_EQ(releases, (std::vector<std::string>{"render target 0", "render target 1", "swap chain", "device"}));
  // Only the device was left when it was released, and the fence event, closed after it.
  EXPECT_EQ(liveAtDeviceRelease, before + 2);
  EXPECT_EQ(standin::LiveObjectsTotal(), before);
}

}  // namespace
}  // namespace tessarok_test
