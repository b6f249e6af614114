// Kernel events: reset modes, initial state, timeouts, signalling from another thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include <standin.h>

namespace {

TEST(Win32Events, AutoResetReleasesOneWaitManualResetStaysSet) {
  struct Row {
    DWORD flags;
    DWORD secondWait;
  };
  const Row rows[] = {{0, WAIT_TIMEOUT}, {CREATE_EVENT_MANUAL_RESET, WAIT_OBJECT_0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    HANDLE event = CreateEventExA(NULL, NULL, row.flags, EVENT_ALL_ACCESS);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Event), 1);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "created unset";
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), row.secondWait);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 1), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(CloseHandle(event));
  }
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Event), 0);
}

TEST(Win32Events, InitialSetStartsSignalled) {
  HANDLE event = CreateEventExA(NULL, NULL, CREATE_EVENT_INITIAL_SET, EVENT_ALL_ACCESS);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST(Win32Events, InfiniteWaitIsReleasedBySetEventOnAnotherThread) {
  standin::ResetValidationErrors();
  for (int round = 0; round < 20; ++round) {
    HANDLE event = CreateEventExA(NULL, NULL, 0, EVENT_ALL_ACCESS);
    std::thread worker([event] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    worker.join();
    CloseHandle(event);
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
  EXPECT_EQ(standin::LiveObjectsTotal(), 0);
}

TEST(Win32Events, BadHandlesFailAndReport) {
  standin::ResetValidationErrors();
  HANDLE closed = CreateEventExA(NULL, NULL, 0, EVENT_ALL_ACCESS);
  CloseHandle(closed);
  static int notAnObject;
  const HANDLE handles[] = {NULL, closed, &notAnObject, reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))};
  for (HANDLE handle : handles) {
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_FALSE(ResetEvent(handle));
    EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(handle));
  }
  EXPECT_EQ(standin::ValidationErrors("invalid-handle"), 16);
  EXPECT_EQ(CreateEventExA(NULL, NULL, 0x100, EVENT_ALL_ACCESS), nullptr);
  EXPECT_EQ(standin::ValidationErrors("invalid-event-flags"), 1);
  EXPECT_EQ(standin::LiveObjectsTotal(), 0);
}

}  // namespace
