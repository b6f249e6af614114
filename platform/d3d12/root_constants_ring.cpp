/*
 * Hands out uniform-buffer memory for spilled root constants from a growing list of chunks, each a
 * mapped buffer with one descriptor set that is written once. Take gives the next three slots of
 * the current chunk and moves to another, made by AddChunk if need be, when they do not fit. Draws
 * that share a chunk therefore differ only in their dynamic offsets. Reset rewinds to the first
 * chunk and keeps the memory.
 */
#include "root_constants_ring.h"

#include "vulkan_context.h"

namespace standin::d3d12 {
namespace {

// One Take uses three slots, so a chunk serves 341 of them (1023 slots) and the last slot stays
// unused.
constexpr uint32_t kSlotsPerChunk = 1024;  // a few hundred draws of a frame in one chunk

}  // namespace

VkDescriptorSetLayout CreateRootConstantsSetLayout(VkDevice device) {
  VkDescriptorSetLayoutBinding bindings[kMaxSpilledRootConstants];
  for (uint32_t i = 0; i < kMaxSpilledRootConstants; i++) {
    bindings[i] = {i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1,
                   VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  }
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = kMaxSpilledRootConstants;
  info.pBindings = bindings;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  if (vkCreateDescriptorSetLayout(device, &info, nullptr, &layout) != VK_SUCCESS) return VK_NULL_HANDLE;
  return layout;
}

// A failed layout is not reported here; it leaves layout_ null, and AddChunk then makes Take
// return false.
RootConstantsRing::RootConstantsRing(const VulkanContext& vulkan) : vulkan_(vulkan) {
  layout_ = CreateRootConstantsSetLayout(vulkan_.Device());
  VkDeviceSize alignment = vulkan_.Limits().minUniformBufferOffsetAlignment;
  // Dynamic offsets must be multiples of the device's alignment. That is a power of two, so with
  // 64 the 256-byte stride already fits, and only a larger alignment has to widen it.
  if (alignment > kRootConstantsSlotBytes) slotStride_ = static_cast<uint32_t>(alignment);
}

RootConstantsRing::~RootConstantsRing() {
  for (Chunk& chunk : chunks_) Destroy(chunk);
  if (layout_) vkDestroyDescriptorSetLayout(vulkan_.Device(), layout_, nullptr);
}

// Checks each handle, so AddChunk can also use it on a half-built chunk. The set goes with its
// pool, and mapped dies with the memory.
void RootConstantsRing::Destroy(Chunk& chunk) {
  VkDevice device = vulkan_.Device();
  if (chunk.pool) vkDestroyDescriptorPool(device, chunk.pool, nullptr);
  if (chunk.buffer) vkDestroyBuffer(device, chunk.buffer, nullptr);
  if (chunk.memory) vkFreeMemory(device, chunk.memory, nullptr);
}

bool RootConstantsRing::Take(VkDescriptorSet* set, uint8_t* slots[kMaxSpilledRootConstants],
                             uint32_t offsets[kMaxSpilledRootConstants]) {
  // The three offsets are bound with one set, so they must lie in one chunk. After 341 takes
  // nextSlot_ is 1023, and 1023 + 3 > 1024 moves on.
  if (chunk_ < chunks_.size() && nextSlot_ + kMaxSpilledRootConstants > kSlotsPerChunk) {
    chunk_++;
    nextSlot_ = 0;
  }
  // After a failure chunk_ still equals the chunk count, so the next Take tries again.
  if (chunk_ == chunks_.size() && !AddChunk()) return false;
  const Chunk& chunk = chunks_[chunk_];
  *set = chunk.set;
  for (uint32_t i = 0; i < kMaxSpilledRootConstants; i++, nextSlot_++) {
    // With a stride of 256, the second Take after a Reset gets slots 3, 4 and 5 at offsets 768,
    // 1024 and 1280.
    offsets[i] = nextSlot_ * slotStride_;
    slots[i] = chunk.mapped + offsets[i];
  }
  return true;
}

void RootConstantsRing::Reset() {
  chunk_ = 0;
  nextSlot_ = 0;
}

bool RootConstantsRing::AddChunk() {
  if (!layout_) return false;
  VkDevice device = vulkan_.Device();
  chunks_.emplace_back();
  Chunk& chunk = chunks_.back();
  void* mapped = nullptr;
  bool ok = vulkan_.CreateMappedBuffer(VkDeviceSize(slotStride_) * kSlotsPerChunk, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                       0, &chunk.buffer, &chunk.memory, &mapped);
  chunk.mapped = static_cast<uint8_t*>(mapped);

  VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kMaxSpilledRootConstants};
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &poolSize;
  ok = ok && vkCreateDescriptorPool(device, &poolInfo, nullptr, &chunk.pool) == VK_SUCCESS;
  VkDescriptorSetAllocateInfo setInfo{};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  setInfo.descriptorPool = chunk.pool;
  setInfo.descriptorSetCount = 1;
  setInfo.pSetLayouts = &layout_;
  ok = ok && vkAllocateDescriptorSets(device, &setInfo, &chunk.set) == VK_SUCCESS;
  // The failed chunk must leave the list, or the next Take would find it there and hand out its
  // null set.
  if (!ok) {
    Destroy(chunk);
    chunks_.pop_back();
    return false;
  }
  VkDescriptorBufferInfo buffers[kMaxSpilledRootConstants];
  VkWriteDescriptorSet writes[kMaxSpilledRootConstants];
  for (uint32_t i = 0; i < kMaxSpilledRootConstants; i++) {
    // The range is one slot at offset 0; the dynamic offset given at bind time is added to it, so
    // the set never needs another update.
    buffers[i] = {chunk.buffer, 0, kRootConstantsSlotBytes};
    writes[i] = {};
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = chunk.set;
    writes[i].dstBinding = i;
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    writes[i].pBufferInfo = &buffers[i];
  }
  vkUpdateDescriptorSets(device, kMaxSpilledRootConstants, writes, 0, nullptr);
  return true;
}

}  // namespace standin::d3d12
