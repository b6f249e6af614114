#include "command_allocator.h"

#include <common/validation.h>

#include "device.h"

namespace standin::d3d12 {

CommandAllocator* AsCommandAllocator(ID3D12CommandAllocator* allocator) {
  return static_cast<CommandAllocator*>(allocator);
}

CommandAllocator::CommandAllocator(Device* owner) : owner_(owner) {
  owner_->AddRef();
  pool_ = owner_->Vulkan().CreateCommandPool(0);
  buffers_.reserve(4);
}

CommandAllocator::~CommandAllocator() {
  if (lastSubmission_) owner_->WaitForProgress(lastSubmission_);
  rootConstants_.reset();
  if (pool_) vkDestroyCommandPool(owner_->Vulkan().Device(), pool_, nullptr);
  owner_->Release();
}

HRESULT CommandAllocator::Create(Device* owner, REFIID iid, void** out) {
  CommandAllocator* allocator = new CommandAllocator(owner);
  if (!allocator->pool_) {
    allocator->Release();
    ReportError("D3D12", "ID3D12Device::CreateCommandAllocator", "out-of-memory", "vkCreateCommandPool failed");
    return E_OUTOFMEMORY;
  }
  return HandOver(allocator, iid, out);
}

HRESULT CommandAllocator::GetDevice(REFIID iid, void** device) { return owner_->QueryInterface(iid, device); }

HRESULT CommandAllocator::Reset() {
  STANDIN_RECORD(calls::Method(this, "Reset"));
  const char* call = "ID3D12CommandAllocator::Reset";
  if (recording_) {
    ReportError("D3D12", call, "allocator-reset-while-recording",
                "a command list is still recording into this allocator");
    return E_FAIL;
  }
  if (lastSubmission_ > owner_->CompletedProgress()) {
    // Resetting memory the GPU still reads would corrupt it: report, then wait it out.
    ReportError("D3D12", call, "allocator-in-flight", "work recorded with this allocator has not finished on the GPU");
    owner_->WaitForProgress(lastSubmission_);
  }
  vkResetCommandPool(owner_->Vulkan().Device(), pool_, 0);
  used_ = 0;
  if (rootConstants_) rootConstants_->Reset();
  return S_OK;
}

RootConstantsRing& CommandAllocator::RootConstants() {
  if (!rootConstants_) rootConstants_ = std::make_unique<RootConstantsRing>(owner_->Vulkan());
  return *rootConstants_;
}

VkCommandBuffer CommandAllocator::Acquire() {
  if (used_ == buffers_.size()) {
    VkCommandBuffer buffer;
    if (!owner_->Vulkan().AllocatePrimaryCommandBuffers(pool_, 1, &buffer)) return VK_NULL_HANDLE;
    buffers_.push_back(buffer);
  }
  return buffers_[used_++];
}

}  // namespace standin::d3d12
