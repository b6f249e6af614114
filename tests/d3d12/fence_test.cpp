// Fences: completed values, queue signals after submitted work, events set on completion.
#include <chrono>
#include <thread>

#include <windows.h>

#include "device_fixture.h"

namespace d3d12test {
namespace {

class FenceTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    event = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
    ASSERT_NE(event, nullptr);
  }
  void TearDown() override {
    CloseHandle(event);
    DeviceTest::TearDown();
  }
  HANDLE event = nullptr;
};

TEST_F(FenceTest, ValueAlreadyReachedSetsTheEventAtOnce) {
  ID3D12Fence* started = nullptr;
  ASSERT_EQ(device->CreateFence(5, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&started)), S_OK);
  EXPECT_EQ(started->GetCompletedValue(), 5u);
  EXPECT_EQ(started->SetEventOnCompletion(3, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  started->Release();
}

TEST_F(FenceTest, SignalOfTheCurrentValueNeedsNoWait) {
  // The system's first WaitForGpu signals 0 on a fence that starts at 0.
  EXPECT_EQ(queue->Signal(fence, 0), S_OK);
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
  EXPECT_EQ(fence->SetEventOnCompletion(0, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST_F(FenceTest, TwoSubmissionsSignalConsecutiveValues) {
  for (UINT64 value = 1; value <= 2; ++value) {
    Begin();
    list->Close();
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    EXPECT_EQ(queue->Signal(fence, value), S_OK);
    if (fence->GetCompletedValue() < value) {
      EXPECT_EQ(fence->SetEventOnCompletion(value, event), S_OK);
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    }
    EXPECT_EQ(fence->GetCompletedValue(), value);
  }
}

TEST_F(FenceTest, EventIsSetWhenTheGpuReachesTheValue) {
  ID3D12Fence* gate = nullptr;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&gate)), S_OK);
  queue->Wait(gate, 1);  // holds the queue until the CPU opens the gate
  queue->Signal(fence, 1);
  EXPECT_EQ(fence->SetEventOnCompletion(1, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
  std::thread opener([gate] { gate->Signal(1); });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(fence->GetCompletedValue(), 1u);
  opener.join();
  gate->Release();
}

// A queue's Wait for a value its own earlier Signal gives holds what follows it until the
// work before that Signal is done.
TEST_F(FenceTest, AQueueWaitForAnEarlierQueueSignalHoldsTheWorkAfterIt) {
  ID3D12Fence* gate = nullptr;
  ID3D12Fence* after = nullptr;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&gate)), S_OK);
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&after)), S_OK);
  queue->Wait(gate, 1);
  EXPECT_EQ(queue->Signal(fence, 1), S_OK);
  EXPECT_EQ(queue->Wait(fence, 1), S_OK);
  EXPECT_EQ(queue->Signal(after, 1), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
  EXPECT_EQ(after->GetCompletedValue(), 0u);
  gate->Signal(1);
  EXPECT_EQ(after->SetEventOnCompletion(1, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(fence->GetCompletedValue(), 1u);
  after->Release();
  gate->Release();
}

// Waits begun before the value is signalled at all, with an event or without one, end when
// a queue signals it later from another thread.
TEST_F(FenceTest, WaitsBegunBeforeAQueueSignalsTheValueEndWhenItDoes) {
  auto signalLater = [this](UINT64 value) {
    return std::thread([this, value] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      queue->Signal(fence, value);
    });
  };
  std::thread first = signalLater(1);
  EXPECT_EQ(fence->SetEventOnCompletion(1, nullptr), S_OK);  // blocks until the value is reached
  EXPECT_EQ(fence->GetCompletedValue(), 1u);
  first.join();

  EXPECT_EQ(fence->SetEventOnCompletion(2, event), S_OK);
  std::thread second = signalLater(2);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(fence->GetCompletedValue(), 2u);
  second.join();
}

// The thread that waits for the event may wait on the fence itself, racing the fence's
// own waiter thread: each reached value still sets the auto-reset event exactly once, and
// a wait returns at the first value that sets it.
TEST_F(FenceTest, AnInfiniteWaitIsReleasedOncePerReachedValue) {
  auto later = [](ID3D12Fence* target, UINT64 value) {
    return std::thread([target, value] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      target->Signal(value);
    });
  };
  EXPECT_EQ(fence->SetEventOnCompletion(1, event), S_OK);
  EXPECT_EQ(fence->SetEventOnCompletion(2, event), S_OK);
  for (UINT64 value = 1; value <= 2; ++value) {
    std::thread signaller = later(fence, value);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0) << "value " << value;
    EXPECT_EQ(fence->GetCompletedValue(), value);
    signaller.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for a second, wrong SetEvent
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "value " << value;
  }
}

// The released wait hands the value it waited for back to the fence's waiter thread, which
// sets the event when the value is reached.
TEST_F(FenceTest, AnEventSetElsewhereReleasesAWaitTheFenceIsArmedFor) {
  EXPECT_EQ(fence->SetEventOnCompletion(9, event), S_OK);
  std::thread setter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
  setter.join();
  fence->Signal(9);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
}

TEST_F(FenceTest, FenceReleasedWithAnArmedEventShutsDownCleanly) {
  ID3D12Fence* gate = nullptr;
  ID3D12Fence* armed = nullptr;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&gate)), S_OK);
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&armed)), S_OK);
  EXPECT_EQ(armed->SetEventOnCompletion(7, event), S_OK);
  armed->Release();
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  gate->Release();
}

}  // namespace
}  // namespace d3d12test
