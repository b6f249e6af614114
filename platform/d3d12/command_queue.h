// ID3D12CommandQueue over the device's Vulkan queue. Batches run in submission order,
// and every command list starts with a full barrier, so a queue Signal is ordered after
// the lists executed before it, as on the platform.
#pragma once

#include <vector>

#include <vulkan/vulkan.h>

#include <common/com_object.h>

namespace standin::d3d12 {

class CommandList;
class Device;

class CommandQueue final : public ComObject<ID3D12CommandQueue, ObjectKind::CommandQueue> {
 public:
  static HRESULT Create(Device* owner, const D3D12_COMMAND_QUEUE_DESC& desc, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;
  void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) override;
  HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override;
  HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override;
  D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }

  Device* Owner() const { return owner_; }

 private:
  CommandQueue(Device* owner, const D3D12_COMMAND_QUEUE_DESC& desc);
  ~CommandQueue() override;

  Device* owner_;  // one reference
  D3D12_COMMAND_QUEUE_DESC desc_;
  std::vector<VkCommandBuffer> batch_;  // reused, so executing allocates nothing once warm
};

CommandQueue* AsCommandQueue(ID3D12CommandQueue* queue);

}  // namespace standin::d3d12
