// ID3D12Fence over a Vulkan timeline semaphore. SetEventOnCompletion sets the event at
// once when the value is reached, otherwise a waiter thread sets it when the GPU gets there,
// unless a thread waiting for the event gets there first by waiting on the semaphore itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <vulkan/vulkan.h>

#include <common/com_object.h>
#include <win32/event.h>

namespace standin::d3d12 {

class Device;

class Fence final : public ComObject<ID3D12Fence, ObjectKind::Fence>, private win32::EventSetter {
 public:
  static HRESULT Create(Device* owner, UINT64 initialValue, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
  HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE event) override;
  HRESULT STDMETHODCALLTYPE Signal(UINT64 value) override;

  VkSemaphore Semaphore() const { return semaphore_; }
  // Timeline values only rise: true (and the value claimed) when a queue signal of the
  // value is still to come; a value at or below one already signalled needs no GPU work.
  bool ClaimSignal(uint64_t value);

 private:
  Fence(Device* owner, UINT64 initialValue);
  ~Fence() override;
  bool WaitFor(uint64_t value, uint64_t timeoutNanoseconds);
  uint64_t CompletedValue();
  void WaiterLoop();
  void WaitAndSet(HANDLE handle, const win32::Event& event) override;
  // With the lock held: sets the events of the waiters the completed value has reached.
  void SetReached(uint64_t completed);

  struct Waiter {
    uint64_t value;
    HANDLE event;
  };

  Device* owner_;  // one reference
  VkSemaphore semaphore_ = VK_NULL_HANDLE;
  std::mutex mutex_;
  uint64_t highestSignal_;
  std::vector<Waiter> waiters_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread waiter_;
};

Fence* AsFence(ID3D12Fence* fence);

}  // namespace standin::d3d12
