#include "descriptor_heap.h"

#include "device.h"

namespace standin::d3d12 {
namespace {

constexpr uint32_t kSetsPerPool = 256;

}  // namespace

const char* DescriptorKindName(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::Empty: return "nothing (never written)";
    case DescriptorKind::Cbv: return "a constant buffer view";
    case DescriptorKind::Srv: return "a shader resource view";
    case DescriptorKind::Rtv: return "a render target view";
    case DescriptorKind::Dsv: return "a depth stencil view";
  }
  return "unknown";
}

DescriptorHeap* AsDescriptorHeap(ID3D12DescriptorHeap* heap) { return static_cast<DescriptorHeap*>(heap); }

DescriptorHeap::DescriptorHeap(Device* owner, const D3D12_DESCRIPTOR_HEAP_DESC& desc, UINT increment)
    : owner_(owner), desc_(desc), increment_(increment), descriptors_(desc.NumDescriptors) {
  owner_->AddRef();
  base_ = owner_->RegisterHeap(this, uint64_t(desc.NumDescriptors) * increment);
}

DescriptorHeap::~DescriptorHeap() {
  owner_->UnregisterHeap(base_);
  VkDevice device = owner_->Vulkan().Device();
  if (!pools_.empty()) vkDeviceWaitIdle(device);  // sets may still be read by submitted work
  for (VkDescriptorPool pool : pools_) vkDestroyDescriptorPool(device, pool, nullptr);
  owner_->Release();
}

HRESULT DescriptorHeap::Create(Device* owner, const D3D12_DESCRIPTOR_HEAP_DESC& desc, UINT increment, REFIID iid,
                               void** out) {
  return HandOver(new DescriptorHeap(owner, desc, increment), iid, out);
}

HRESULT DescriptorHeap::GetDevice(REFIID iid, void** device) { return owner_->QueryInterface(iid, device); }

D3D12_CPU_DESCRIPTOR_HANDLE DescriptorHeap::GetCPUDescriptorHandleForHeapStart() {
  return D3D12_CPU_DESCRIPTOR_HANDLE{static_cast<SIZE_T>(base_)};
}

D3D12_GPU_DESCRIPTOR_HANDLE DescriptorHeap::GetGPUDescriptorHandleForHeapStart() {
  // Only shader-visible heaps have GPU handles on the platform.
  return D3D12_GPU_DESCRIPTOR_HANDLE{ShaderVisible() ? base_ : 0};
}

bool DescriptorHeap::IndexOf(uint64_t handle, uint32_t* index) const {
  if (handle < base_) return false;
  uint64_t offset = handle - base_;
  if (offset % increment_ != 0 || offset / increment_ >= desc_.NumDescriptors) return false;
  *index = static_cast<uint32_t>(offset / increment_);
  return true;
}

void DescriptorHeap::Write(uint32_t index, const Descriptor& descriptor) {
  descriptors_[index] = descriptor;
  ++generation_;
}

void DescriptorHeap::Forget(Resource* resource) {
  for (Descriptor& descriptor : descriptors_) {
    if (descriptor.resource == resource) {
      descriptor = Descriptor{};
      ++generation_;
    }
  }
}

VkDescriptorSet DescriptorHeap::FindSet(const DescriptorSetKey& key) const {
  auto found = sets_.find(key);
  return found == sets_.end() ? VK_NULL_HANDLE : found->second;
}

bool DescriptorHeap::AddPool() {
  const VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSetsPerPool * 8},
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSetsPerPool * 8},
      {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool * 8},
      {VK_DESCRIPTOR_TYPE_SAMPLER, kSetsPerPool * 4},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSetsPerPool * 4},
      {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kSetsPerPool * 4},
  };
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.maxSets = kSetsPerPool;
  info.poolSizeCount = sizeof(sizes) / sizeof(sizes[0]);
  info.pPoolSizes = sizes;
  VkDescriptorPool pool;
  if (vkCreateDescriptorPool(owner_->Vulkan().Device(), &info, nullptr, &pool) != VK_SUCCESS) return false;
  pools_.push_back(pool);
  return true;
}

VkDescriptorSet DescriptorHeap::AllocateSet(const DescriptorSetKey& key, VkDescriptorSetLayout layout) {
  VkDescriptorSetAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!pools_.empty()) {
      info.descriptorPool = pools_.back();
      if (vkAllocateDescriptorSets(owner_->Vulkan().Device(), &info, &set) == VK_SUCCESS) {
        sets_[key] = set;
        return set;
      }
    }
    if (!AddPool()) break;
  }
  return VK_NULL_HANDLE;
}

}  // namespace standin::d3d12
