// Root constants beyond the device's push-constant space: uniform-buffer slots of the
// command allocator, as the allocator's memory holds what its lists record. A draw takes
// fresh slots for the spilled parameters it reads, so values set between draws never
// overwrite what an earlier draw reads; slots are reused after the allocator's Reset.
#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace standin::d3d12 {

class VulkanContext;

// A stage reads at most one root-constants parameter, so a pipeline spills at most one
// per stage (vertex, geometry, pixel).
constexpr uint32_t kMaxSpilledRootConstants = 3;
constexpr uint32_t kRootConstantsSlotBytes = 256;  // 64 DWORDs, a root signature's whole space

// The set layout of spilled root constants: bindings 0..2, each one dynamic uniform buffer
// of kRootConstantsSlotBytes for every graphics stage. Layouts made by it are identical,
// so a pipeline's own copy is compatible with the allocator's sets.
VkDescriptorSetLayout CreateRootConstantsSetLayout(VkDevice device);

class RootConstantsRing {
 public:
  explicit RootConstantsRing(const VulkanContext& vulkan);
  ~RootConstantsRing();
  RootConstantsRing(const RootConstantsRing&) = delete;
  RootConstantsRing& operator=(const RootConstantsRing&) = delete;

  // kMaxSpilledRootConstants fresh slots of one set: their mapped memory in slots[i] and
  // dynamic offsets in offsets[i]. False when no memory can be had.
  bool Take(VkDescriptorSet* set, uint8_t* slots[kMaxSpilledRootConstants],
            uint32_t offsets[kMaxSpilledRootConstants]);
  // Everything taken is free again (the GPU has finished with it).
  void Reset();

 private:
  struct Chunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* mapped = nullptr;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };
  bool AddChunk();
  void Destroy(Chunk& chunk);

  const VulkanContext& vulkan_;
  VkDescriptorSetLayout layout_ = VK_NULL_HANDLE;
  uint32_t slotStride_ = kRootConstantsSlotBytes;
  std::vector<Chunk> chunks_;
  size_t chunk_ = 0;      // the chunk slots are taken from
  uint32_t nextSlot_ = 0;  // within it
};

}  // namespace standin::d3d12
