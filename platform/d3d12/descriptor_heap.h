// ID3D12DescriptorHeap: a CPU-side array of descriptor records. Handles are plain
// values, start + index * increment, the same for CPU and GPU handles. Shader-visible
// heaps also keep the Vulkan descriptor sets their tables resolve to.
#pragma once

#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include <common/com_object.h>

namespace standin::d3d12 {

class Device;
class Resource;

enum class DescriptorKind : uint8_t { Empty, Cbv, Srv, Rtv, Dsv };

const char* DescriptorKindName(DescriptorKind kind);

struct Descriptor {
  DescriptorKind kind = DescriptorKind::Empty;
  Resource* resource = nullptr;  // not owned, as on the platform
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint64_t offset = 0;  // constant buffer views: bytes into the buffer
  uint64_t size = 0;
};

// Identifies what a descriptor set holds: which table layout, where the table starts and
// the heap's contents at the time (any write to the heap changes the generation).
struct DescriptorSetKey {
  uint64_t layoutFingerprint = 0;
  uint32_t start = 0;
  uint64_t generation = 0;
  bool operator==(const DescriptorSetKey& other) const {
    return layoutFingerprint == other.layoutFingerprint && start == other.start && generation == other.generation;
  }
};

class DescriptorHeap final : public ComObject<ID3D12DescriptorHeap, ObjectKind::DescriptorHeap> {
 public:
  static HRESULT Create(Device* owner, const D3D12_DESCRIPTOR_HEAP_DESC& desc, UINT increment, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;
  D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() override;
  D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() override;

  bool ShaderVisible() const { return desc_.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE; }
  D3D12_DESCRIPTOR_HEAP_TYPE Type() const { return desc_.Type; }
  uint32_t Count() const { return desc_.NumDescriptors; }
  // True, with the slot, for a handle inside this heap on a slot boundary.
  bool IndexOf(uint64_t handle, uint32_t* index) const;
  const Descriptor& At(uint32_t index) const { return descriptors_[index]; }
  void Write(uint32_t index, const Descriptor& descriptor);
  void Forget(Resource* resource);
  uint64_t Generation() const { return generation_; }

  VkDescriptorSet FindSet(const DescriptorSetKey& key) const;
  // A new set of the layout, remembered under the key; VK_NULL_HANDLE when pools fail.
  VkDescriptorSet AllocateSet(const DescriptorSetKey& key, VkDescriptorSetLayout layout);

 private:
  DescriptorHeap(Device* owner, const D3D12_DESCRIPTOR_HEAP_DESC& desc, UINT increment);
  ~DescriptorHeap() override;
  bool AddPool();

  struct KeyHash {
    size_t operator()(const DescriptorSetKey& key) const {
      return key.layoutFingerprint ^ (uint64_t(key.start) << 40) ^ (key.generation * 0x9e3779b97f4a7c15ull);
    }
  };

  Device* owner_;  // one reference
  D3D12_DESCRIPTOR_HEAP_DESC desc_;
  UINT increment_;
  uint64_t base_ = 0;
  uint64_t generation_ = 1;
  std::vector<Descriptor> descriptors_;
  std::unordered_map<DescriptorSetKey, VkDescriptorSet, KeyHash> sets_;
  std::vector<VkDescriptorPool> pools_;
};

DescriptorHeap* AsDescriptorHeap(ID3D12DescriptorHeap* heap);

}  // namespace standin::d3d12
