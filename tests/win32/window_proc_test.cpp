// The application window: its class record, the message table of its procedure and the
// message drain of the main loop.
#include "app/window.h"

#include <gtest/gtest.h>

#include <cstring>

#include <standin.h>

#include "test_window.h"
#include "win32/introspection.h"

using namespace win32_test;
using standin::win32::DefaultProcessingCount;

namespace {

struct ProcRow {
  const char* name;
  UINT message;
  WPARAM wParam;
  bool postsQuit;
  bool defaultProcessing;
};

std::vector<ProcRow> ProcRows() {
  std::vector<ProcRow> rows = {
      {"WM_DESTROY", WM_DESTROY, 0, true, false},
      {"WM_CLOSE", WM_CLOSE, 0, true, false},
      {"WM_KEYDOWN Escape", WM_KEYDOWN, VK_ESCAPE, true, true},
      {"WM_KEYDOWN A", WM_KEYDOWN, 'A', false, true},
      {"WM_KEYDOWN F5", WM_KEYDOWN, VK_F5, false, true},
      {"WM_KEYUP Escape", WM_KEYUP, VK_ESCAPE, false, true},
      {"WM_SYSCOMMAND SC_MINIMIZE", WM_SYSCOMMAND, SC_MINIMIZE, false, true},
      {"WM_SYSCOMMAND SC_KEYMENU", WM_SYSCOMMAND, SC_KEYMENU, false, true},
      {"WM_IME_SETCONTEXT", WM_IME_SETCONTEXT, 1, false, false},
      {"WM_PAINT", WM_PAINT, 0, false, true},
      {"WM_USER", WM_USER, 7, false, true},
  };
  for (WPARAM low = 0; low < 16; ++low) {
    rows.push_back({"WM_SYSCOMMAND SC_SCREENSAVE variant", WM_SYSCOMMAND, SC_SCREENSAVE | low, false, false});
    rows.push_back({"WM_SYSCOMMAND SC_MONITORPOWER variant", WM_SYSCOMMAND, SC_MONITORPOWER | low, false, false});
  }
  return rows;
}

TEST(WindowProc, AnswersEveryMessageAsTheTableSays) {
  TestWindow window("window-proc-table", WindowProc);
  for (const ProcRow& row : ProcRows()) {
    SCOPED_TRACE(testing::Message() << row.name << " wParam=0x" << std::hex << row.wParam);
    int defaultsBefore = DefaultProcessingCount(row.message);
    EXPECT_EQ(WindowProc(window.hwnd(), row.message, row.wParam, 0), 0);
    EXPECT_EQ(DefaultProcessingCount(row.message) - defaultsBefore, row.defaultProcessing ? 1 : 0);
    EXPECT_EQ(QuitIsQueued(), row.postsQuit);
    EXPECT_TRUE(IsWindow(window.hwnd())) << "the window is never destroyed by its procedure";
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST(WindowProc, CloseCommandReachesWmCloseAndQuitsWithExitCodeZero) {
  TestWindow window("window-proc-close", WindowProc);
  for (WPARAM low : {0u, 3u}) {
    EXPECT_EQ(WindowProc(window.hwnd(), WM_SYSCOMMAND, SC_CLOSE | low, 0), 0);
    std::vector<MSG> queued = DrainQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(queued[0].wParam, 0u);
    EXPECT_TRUE(IsWindow(window.hwnd()));
  }
}

TEST(PumpMessages, EmptyQueueReturnsTrueAtOnce) {
  DrainQueue();
  EXPECT_TRUE(PumpMessages());
  EXPECT_TRUE(PumpMessages());
}

TEST(PumpMessages, QuitInTheMiddleOfABatchStillDispatchesTheMessagesAfterIt) {
  TestWindow window("pump-quit-middle", RecordingProc);
  PostMessageA(window.hwnd(), WM_USER + 1, 0, 0);
  PostMessageA(NULL, WM_QUIT, 0, 0);
  PostMessageA(window.hwnd(), WM_USER + 2, 0, 0);
  EXPECT_FALSE(PumpMessages());
  ASSERT_EQ(ReceivedMessages().size(), 2u);
  EXPECT_EQ(ReceivedMessages()[0].message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(ReceivedMessages()[1].message, static_cast<UINT>(WM_USER + 2));
  EXPECT_TRUE(PumpMessages()) << "the quit was drained with its batch";
}

TEST(PumpMessages, PostedQuitComesAfterEveryPostedMessage) {
  TestWindow window("pump-quit-last", RecordingProc);
  PostQuitMessage(0);
  PostMessageA(window.hwnd(), WM_USER + 1, 0, 0);
  EXPECT_FALSE(PumpMessages());
  ASSERT_EQ(ReceivedMessages().size(), 1u);
  EXPECT_EQ(ReceivedMessages()[0].message, static_cast<UINT>(WM_USER + 1));
}

TEST(PumpMessages, TranslatesKeysIntoCharactersInTheSameDrain) {
  TestWindow window("pump-translate", RecordingProc);
  PostMessageA(window.hwnd(), WM_KEYDOWN, 'A', 0x001E0001);
  EXPECT_TRUE(PumpMessages());
  ASSERT_EQ(ReceivedMessages().size(), 2u);
  EXPECT_EQ(ReceivedMessages()[0].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(ReceivedMessages()[1].message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(ReceivedMessages()[1].wParam, static_cast<WPARAM>('a'));
}

// The record is process-wide and filled once, so every call of CreateAppWindow in this
// binary happens here, in order.
TEST(CreateAppWindow, FillsTheClassOnceAndOpensA1280By720Window) {
  HWND first = CreateAppWindow("tessarok", 1280, 720);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(windowClass.cbSize, 80u);
  EXPECT_EQ(windowClass.style, 0x43u);
  EXPECT_EQ(windowClass.lpfnWndProc, &WindowProc);
  EXPECT_EQ(windowClass.hInstance, GetModuleHandleA(NULL));
  EXPECT_EQ(windowClass.hIcon, LoadIconA(NULL, IDI_APPLICATION));
  EXPECT_EQ(windowClass.hCursor, LoadCursorA(NULL, IDC_ARROW));
  EXPECT_EQ(windowClass.hbrBackground, GetStockObject(BLACK_BRUSH));
  EXPECT_NE(windowClass.hIcon, nullptr);
  EXPECT_EQ(windowClass.lpszMenuName, nullptr);
  EXPECT_STREQ(windowClass.lpszClassName, "tessarok");
  EXPECT_EQ(windowClass.hIconSm, nullptr);

  RECT client, outer;
  ASSERT_TRUE(GetClientRect(first, &client));
  EXPECT_EQ(client.right - client.left, 1280);
  EXPECT_EQ(client.bottom - client.top, 720);
  ASSERT_TRUE(GetWindowRect(first, &outer));
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 0);
  EXPECT_GT(outer.right - outer.left, 1280);
  EXPECT_GT(outer.bottom - outer.top, 720);
  char title[32];
  EXPECT_EQ(GetWindowTextA(first, title, sizeof title), 8);
  EXPECT_STREQ(title, "tessarok");
  EXPECT_EQ(standin::ValidationErrors(), 0);

  // Again with the same name: the class exists already, the platform refuses it, and
  // the window is still made from the registered class.
  HWND second = CreateAppWindow("tessarok", 640, 480);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(standin::ValidationErrors("class-already-registered"), 1);
  ASSERT_TRUE(GetClientRect(second, &client));
  EXPECT_EQ(client.right, 640);

  // Another name: the record keeps the first name, so no class of the new name exists
  // and the call returns NULL without crashing.
  standin::ResetValidationErrors();
  EXPECT_EQ(CreateAppWindow("other", 1280, 720), nullptr);
  EXPECT_STREQ(windowClass.lpszClassName, "tessarok");
  EXPECT_EQ(standin::ValidationErrors("unregistered-window-class"), 1);
  EXPECT_EQ(standin::ValidationErrors("invalid-window-handle"), 2) << "ShowWindow and UpdateWindow on NULL";

  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Window), 2);
  EXPECT_TRUE(DestroyWindow(first));
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_TRUE(QuitIsQueued()) << "WM_DESTROY posts the quit";
  EXPECT_EQ(standin::LiveObjectsTotal(), 0);
}

}  // namespace
