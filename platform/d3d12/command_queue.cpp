#include "command_queue.h"

#include <common/validation.h>

#include "command_list.h"
#include "device.h"
#include "fence.h"

namespace standin::d3d12 {

CommandQueue* AsCommandQueue(ID3D12CommandQueue* queue) { return static_cast<CommandQueue*>(queue); }

CommandQueue::CommandQueue(Device* owner, const D3D12_COMMAND_QUEUE_DESC& desc) : owner_(owner), desc_(desc) {
  owner_->AddRef();
  batch_.reserve(8);
}

CommandQueue::~CommandQueue() {
  vkDeviceWaitIdle(owner_->Vulkan().Device());
  owner_->Release();
}

HRESULT CommandQueue::Create(Device* owner, const D3D12_COMMAND_QUEUE_DESC& desc, REFIID iid, void** out) {
  return HandOver(new CommandQueue(owner, desc), iid, out);
}

HRESULT CommandQueue::GetDevice(REFIID iid, void** device) { return owner_->QueryInterface(iid, device); }

void CommandQueue::ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) {
  STANDIN_RECORD(calls::Method(this, "ExecuteCommandLists", count, calls::Array(count, lists)));
  const char* call = "ID3D12CommandQueue::ExecuteCommandLists";
  if (count == 0) return;
  if (!lists) {
    RefuseArgument(call, E_INVALIDARG, "the list array is null");
    return;
  }
  for (UINT i = 0; i < count; ++i) {
    CommandList* list = AsCommandList(lists[i]);
    if (!list) {
      RefuseArgument(call, E_INVALIDARG, "a command list is null");
      return;
    }
    if (list->IsRecording()) {
      ReportError("D3D12", call, "execute-open-list", "command list %u is still recording (not closed)", i);
      return;
    }
  }
  batch_.clear();
  for (UINT i = 0; i < count; ++i) {
    CommandList* list = AsCommandList(lists[i]);
    list->CommitStates();
    if (list->Commands()) batch_.push_back(list->Commands());
  }
  Device::SubmitBatch submit;
  submit.commandBuffers = batch_.data();
  submit.commandBufferCount = static_cast<uint32_t>(batch_.size());
  uint64_t progress = owner_->Submit(submit);
  for (UINT i = 0; i < count; ++i) AsCommandList(lists[i])->MarkSubmitted(progress);
}

HRESULT CommandQueue::Signal(ID3D12Fence* fence, UINT64 value) {
  STANDIN_RECORD(calls::Method(this, "Signal", fence, value));
  if (!fence) return RefuseArgument("ID3D12CommandQueue::Signal", E_INVALIDARG, "the fence is null");
  Fence* target = AsFence(fence);
  bool semaphoreToo = false;
  if (!target->SignalAfter(value, owner_->SubmittedProgress(), &semaphoreToo) || !semaphoreToo) return S_OK;
  Device::SubmitBatch submit;
  submit.signal = target->Semaphore();
  submit.signalValue = value;
  uint64_t progress = owner_->Submit(submit);
  if (!progress) return E_FAIL;
  target->SemaphoreSignalSubmitted(progress);
  return S_OK;
}

HRESULT CommandQueue::Wait(ID3D12Fence* fence, UINT64 value) {
  STANDIN_RECORD(calls::Method(this, "Wait", fence, value));
  if (!fence) return RefuseArgument("ID3D12CommandQueue::Wait", E_INVALIDARG, "the fence is null");
  Device::SubmitBatch submit;
  AsFence(fence)->WaitTarget(value, &submit.wait, &submit.waitValue);
  return owner_->Submit(submit) ? S_OK : E_FAIL;
}

}  // namespace standin::d3d12
