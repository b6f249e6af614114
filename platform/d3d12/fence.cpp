#include "fence.h"

#include <algorithm>

#include <common/validation.h>

#include "device.h"

namespace standin::d3d12 {
namespace {

// The waiter re-reads its list this often while the GPU is still short of every value.
constexpr uint64_t kWaiterPollNanoseconds = 20'000'000;
constexpr size_t kWaiterCapacity = 16;
// A thread waiting for an event on the semaphore looks this often whether something else
// (another fence, a SetEvent) has set the event meanwhile.
constexpr uint64_t kEventPollNanoseconds = 2'000'000;

}  // namespace

Fence* AsFence(ID3D12Fence* fence) { return static_cast<Fence*>(fence); }

Fence::Fence(Device* owner, UINT64 initialValue) : owner_(owner), highestSignal_(initialValue) {
  owner_->AddRef();
  waiters_.reserve(kWaiterCapacity);
  VkSemaphoreTypeCreateInfo timeline{};
  timeline.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  timeline.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  timeline.initialValue = initialValue;
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  info.pNext = &timeline;
  vkCreateSemaphore(owner_->Vulkan().Device(), &info, nullptr, &semaphore_);
}

Fence::~Fence() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  win32::WithdrawOffers(this);
  if (waiter_.joinable()) waiter_.join();
  if (semaphore_) vkDestroySemaphore(owner_->Vulkan().Device(), semaphore_, nullptr);
  owner_->Release();
}

HRESULT Fence::Create(Device* owner, UINT64 initialValue, REFIID iid, void** out) {
  Fence* fence = new Fence(owner, initialValue);
  if (!fence->semaphore_) {
    fence->Release();
    ReportError("D3D12", "ID3D12Device::CreateFence", "out-of-memory", "vkCreateSemaphore failed");
    return E_OUTOFMEMORY;
  }
  return HandOver(fence, iid, out);
}

HRESULT Fence::GetDevice(REFIID iid, void** device) { return owner_->QueryInterface(iid, device); }

UINT64 Fence::GetCompletedValue() {
  STANDIN_RECORD(calls::Method(this, "GetCompletedValue"));
  uint64_t value = 0;
  vkGetSemaphoreCounterValue(owner_->Vulkan().Device(), semaphore_, &value);
  standinCall_.Returns(value);
  return value;
}

bool Fence::WaitFor(uint64_t value, uint64_t timeoutNanoseconds) {
  VkSemaphoreWaitInfo wait{};
  wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  wait.semaphoreCount = 1;
  wait.pSemaphores = &semaphore_;
  wait.pValues = &value;
  return vkWaitSemaphores(owner_->Vulkan().Device(), &wait, timeoutNanoseconds) == VK_SUCCESS;
}

HRESULT Fence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  STANDIN_RECORD(calls::Method(this, "SetEventOnCompletion", value, event));
  if (GetCompletedValue() >= value) {
    if (event) SetEvent(event);
    return S_OK;
  }
  if (!event) {  // the platform blocks the caller when no event is given
    WaitFor(value, UINT64_MAX);
    return S_OK;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  waiters_.push_back(Waiter{value, event});
  win32::OfferToSet(event, this);
  if (!waiter_.joinable()) waiter_ = std::thread(&Fence::WaiterLoop, this);
  wake_.notify_all();
  return S_OK;
}

uint64_t Fence::CompletedValue() {
  uint64_t value = 0;
  vkGetSemaphoreCounterValue(owner_->Vulkan().Device(), semaphore_, &value);
  return value;
}

void Fence::SetReached(uint64_t completed) {
  auto reached = std::partition(waiters_.begin(), waiters_.end(),
                                [completed](const Waiter& waiter) { return waiter.value > completed; });
  for (auto waiter = reached; waiter != waiters_.end(); ++waiter) {
    win32::WithdrawOffer(waiter->event, this);
    SetEvent(waiter->event);
  }
  waiters_.erase(reached, waiters_.end());
}

void Fence::WaiterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !waiters_.empty(); });
    if (stop_) return;
    uint64_t target = UINT64_MAX;
    for (const Waiter& waiter : waiters_) target = std::min(target, waiter.value);
    lock.unlock();
    WaitFor(target, kWaiterPollNanoseconds);
    uint64_t completed = CompletedValue();
    lock.lock();
    SetReached(completed);
  }
}

// Runs on the thread that waits for the event, until the event is set by whichever thread
// sees the value first, or the fence is going away.
void Fence::WaitAndSet(HANDLE handle, const win32::Event& event) {
  uint64_t target = UINT64_MAX;
  auto pending = [&] {
    if (stop_ || event.IsSet()) return false;
    for (const Waiter& waiter : waiters_) {
      if (waiter.event == handle && waiter.value == target) return true;
    }
    return false;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Waiter& waiter : waiters_) {
      if (waiter.event == handle) target = std::min(target, waiter.value);
    }
    if (!pending()) return;
  }
  for (;;) {
    WaitFor(target, kEventPollNanoseconds);
    uint64_t completed = CompletedValue();
    std::lock_guard<std::mutex> lock(mutex_);
    SetReached(completed);
    if (!pending()) return;
  }
}

HRESULT Fence::Signal(UINT64 value) {
  STANDIN_RECORD(calls::Method(this, "Signal", value));
  if (!ClaimSignal(value)) return S_OK;
  VkSemaphoreSignalInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
  signal.semaphore = semaphore_;
  signal.value = value;
  return vkSignalSemaphore(owner_->Vulkan().Device(), &signal) == VK_SUCCESS ? S_OK : E_FAIL;
}

bool Fence::ClaimSignal(uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (value <= highestSignal_) return false;
  highestSignal_ = value;
  return true;
}

}  // namespace standin::d3d12
