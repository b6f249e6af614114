// ID3D12Resource: a committed buffer or 2D texture, one VkBuffer or VkImage with its own
// dedicated memory. Upload and readback buffers are host-visible and mapped once; Map
// hands out that pointer. Images live in VK_IMAGE_LAYOUT_GENERAL for their whole life,
// so D3D12 state transitions are memory barriers only. The D3D12 state is tracked here
// per whole resource.
#pragma once

#include <vulkan/vulkan.h>

#include <common/com_object.h>

namespace standin::d3d12 {

class Device;

class Resource final : public ComObject<ID3D12Resource, ObjectKind::Resource> {
 public:
  static HRESULT Create(Device* owner, const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS heapFlags,
                        const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initialState,
                        const D3D12_CLEAR_VALUE* clearValue, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;
  HRESULT STDMETHODCALLTYPE Map(UINT subresource, const D3D12_RANGE* readRange, void** data) override;
  void STDMETHODCALLTYPE Unmap(UINT subresource, const D3D12_RANGE* writtenRange) override;
  D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override { return address_; }

  bool IsBuffer() const { return desc_.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER; }
  bool IsDepth() const;
  const D3D12_RESOURCE_DESC& Desc() const { return desc_; }
  D3D12_HEAP_TYPE HeapType() const { return heapType_; }
  VkBuffer Buffer() const { return buffer_; }
  VkImage Image() const { return image_; }
  VkImageView View() const { return view_; }
  VkFormat Format() const { return format_; }
  VkImageAspectFlags Aspect() const;
  VkExtent2D Extent() const { return VkExtent2D{static_cast<uint32_t>(desc_.Width), desc_.Height}; }
  uint8_t* Mapped() const { return mapped_; }

  // The state as of the command lists executed so far.
  D3D12_RESOURCE_STATES State() const { return state_; }
  void SetState(D3D12_RESOURCE_STATES state) { state_ = state; }

 private:
  Resource(Device* owner, const D3D12_RESOURCE_DESC& desc, D3D12_HEAP_TYPE heapType,
           D3D12_RESOURCE_STATES initialState);
  ~Resource() override;
  bool CreateBuffer();
  bool CreateImage();
  bool AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted,
                      VkMemoryPropertyFlags preferred);

  Device* owner_;  // one reference
  D3D12_RESOURCE_DESC desc_;
  D3D12_HEAP_TYPE heapType_;
  D3D12_RESOURCE_STATES state_;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkImage image_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  uint8_t* mapped_ = nullptr;
  int mapCount_ = 0;
  D3D12_GPU_VIRTUAL_ADDRESS address_ = 0;
};

// Null for null; every ID3D12Resource in the stand-in is a Resource.
inline Resource* AsResource(ID3D12Resource* resource) { return static_cast<Resource*>(resource); }

}  // namespace standin::d3d12
