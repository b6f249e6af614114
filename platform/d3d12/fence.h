// ID3D12Fence over a Vulkan timeline semaphore and the device's progress timeline. A queue's
// Signal is no GPU work of its own: its value is reached when the progress reaches the latest
// batch submitted before it, which is all an empty batch signalling the semaphore would wait
// for, less a trip through the queue. The semaphore carries the CPU's Signal, and a queue's
// too while something waits on the semaphore itself (a queue's Wait for a value not yet
// signalled, a CPU wait begun before its value's Signal). SetEventOnCompletion sets the
// event at once when the value is reached; otherwise a thread that waits for the event
// without a timeout waits for the value itself, and a waiter thread sets the events nobody
// waits on that way, so that the GPU's signal wakes one thread only.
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
  // A queue's Signal of the value, reached once the device's progress reaches `progress`.
  // Timeline values only rise, so a value at or below one already signalled is dropped
  // (false). *semaphoreToo tells the queue to signal the semaphore as well.
  bool SignalAfter(uint64_t value, uint64_t progress, bool* semaphoreToo);
  // What a queue's Wait for the value waits on: the progress of the batch that gives the
  // value, or the semaphore while the value is still to be signalled; no semaphore (null)
  // when the value is already reached.
  void WaitTarget(uint64_t value, VkSemaphore* semaphore, uint64_t* target);
  // The queue submitted a batch, with this progress, that signals the semaphore.
  void SemaphoreSignalSubmitted(uint64_t progress);

 private:
  Fence(Device* owner, UINT64 initialValue);
  ~Fence() override;
  // Timeline values only rise: false for a value at or below one already signalled.
  bool ClaimSignal(uint64_t value);
  bool ClaimSignalLocked(uint64_t value);
  bool WaitFor(uint64_t value, uint64_t timeoutNanoseconds);
  bool WaitOnSemaphore(uint64_t value, uint64_t timeoutNanoseconds);
  // With the lock held: the completed value, retiring the queued signals the device has reached.
  uint64_t ReachedLocked();
  // With the lock held: false when the value is reached; otherwise what a wait for it waits
  // on, the device's progress up to the batch before its queued Signal or, while its Signal
  // is still to come, the fence's own semaphore up to the value.
  bool WaitPointLocked(uint64_t value, VkSemaphore* semaphore, uint64_t* target);
  void WaiterLoop();
  // With the lock held: the lowest value awaited for events no thread is waiting on
  // itself, and the lowest awaited for the event; UINT64_MAX when there is none.
  uint64_t UnclaimedTarget() const;
  uint64_t TargetFor(HANDLE handle) const;
  template <typename Selects>
  uint64_t LowestAwaited(Selects selects) const;
  void WaitAndSet(HANDLE handle, const win32::Event& event) override;
  // With the lock held: sets the events of the waiters the completed value has reached.
  void SetReached(uint64_t completed);

  struct Waiter {
    uint64_t value;
    HANDLE event;
  };
  struct QueuedSignal {
    uint64_t progress;
    uint64_t value;
  };

  Device* owner_;  // one reference
  VkSemaphore semaphore_ = VK_NULL_HANDLE;
  std::mutex mutex_;
  uint64_t highestSignal_;
  std::vector<QueuedSignal> queued_;  // not yet reached; progress and value rise together
  uint64_t queuedReached_ = 0;        // the highest queued value the device has reached
  bool queueWaitsOnSemaphore_ = false;
  int cpuWaitsOnSemaphore_ = 0;
  // The value may be reached through the progress before the batch that signals the
  // semaphore is done; the semaphore outlives that batch.
  uint64_t semaphoreSignalProgress_ = 0;
  std::vector<Waiter> waiters_;
  std::vector<HANDLE> claims_;  // events a thread waits on through WaitAndSet, once per thread
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread waiter_;
};

Fence* AsFence(ID3D12Fence* fence);

}  // namespace standin::d3d12
