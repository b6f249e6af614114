// ID3D12CommandAllocator over a VkCommandPool. Command buffers handed out since the last
// Reset are reused after it, so a warm frame allocates nothing.
#pragma once

#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include <common/com_object.h>

#include "root_constants_ring.h"

namespace standin::d3d12 {

class CommandList;
class Device;

class CommandAllocator final : public ComObject<ID3D12CommandAllocator, ObjectKind::CommandAllocator> {
 public:
  static HRESULT Create(Device* owner, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;
  HRESULT STDMETHODCALLTYPE Reset() override;

  // A command buffer in the initial state; VK_NULL_HANDLE when Vulkan refuses.
  VkCommandBuffer Acquire();
  void MarkSubmitted(uint64_t progress) { lastSubmission_ = progress; }
  // The uniform-buffer slots of root constants beyond the push constants, made at first use.
  RootConstantsRing& RootConstants();
  CommandList* Recording() const { return recording_; }
  void SetRecording(CommandList* list) { recording_ = list; }

 private:
  explicit CommandAllocator(Device* owner);
  ~CommandAllocator() override;

  Device* owner_;  // one reference
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> buffers_;
  size_t used_ = 0;
  uint64_t lastSubmission_ = 0;
  CommandList* recording_ = nullptr;
  std::unique_ptr<RootConstantsRing> rootConstants_;
};

CommandAllocator* AsCommandAllocator(ID3D12CommandAllocator* allocator);

}  // namespace standin::d3d12
