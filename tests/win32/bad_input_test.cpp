// Bad handles and misuse: the platform's failure value, a reported rule, never a crash.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include <standin.h>

#include "app/window.h"
#include "test_window.h"

using namespace win32_test;

namespace {

struct BadCall {
  const char* name;
  std::function<bool()> failsAsThePlatformDoes;
  const char* rule;
};

TEST(Win32BadWindowHandles, EveryCallFailsWithItsFailureValueAndReports) {
  HWND destroyed;
  {
    TestWindow window("bad-window-handles", RecordingProc);
    destroyed = window.hwnd();
  }
  HANDLE event = CreateEventExA(NULL, NULL, 0, EVENT_ALL_ACCESS);
  static int notAnObject;
  const HWND handles[] = {NULL, destroyed, reinterpret_cast<HWND>(&notAnObject), reinterpret_cast<HWND>(event)};
  for (HWND hwnd : handles) {
    SCOPED_TRACE(testing::Message() << "hwnd=" << static_cast<void*>(hwnd));
    RECT rect = {1, 2, 3, 4};
    char text[8] = "x";
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = WM_USER;
    const BadCall calls[] = {
        {"DestroyWindow", [&] { return DestroyWindow(hwnd) == FALSE; }, "invalid-window-handle"},
        {"ShowWindow", [&] { return ShowWindow(hwnd, SW_SHOW) == FALSE; }, "invalid-window-handle"},
        {"UpdateWindow", [&] { return UpdateWindow(hwnd) == FALSE; }, "invalid-window-handle"},
        {"GetClientRect", [&] { return GetClientRect(hwnd, &rect) == FALSE && rect.left == 1; }, "invalid-window-handle"},
        {"GetWindowRect", [&] { return GetWindowRect(hwnd, &rect) == FALSE && rect.left == 1; }, "invalid-window-handle"},
        {"GetWindowTextA", [&] { return GetWindowTextA(hwnd, text, 8) == 0; }, "invalid-window-handle"},
        {"SendMessageA", [&] { return SendMessageA(hwnd, WM_CLOSE, 0, 0) == 0; }, "invalid-window-handle"},
        {"DispatchMessageA", [&] { return DispatchMessageA(&msg) == 0; }, hwnd ? "invalid-window-handle" : nullptr},
        {"PostMessageA", [&] { return hwnd ? PostMessageA(hwnd, WM_USER, 0, 0) == FALSE : true; },
         hwnd ? "invalid-window-handle" : nullptr},
        {"PeekMessageA", [&] { return hwnd ? PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE) == FALSE : true; },
         hwnd ? "invalid-window-handle" : nullptr},
        {"IsWindow", [&] { return IsWindow(hwnd) == FALSE; }, nullptr},
    };
    for (const BadCall& call : calls) {
      SCOPED_TRACE(call.name);
      standin::ResetValidationErrors();
      EXPECT_TRUE(call.failsAsThePlatformDoes());
      if (call.rule) {
        EXPECT_EQ(standin::ValidationErrors(call.rule), 1);
      } else {
        EXPECT_EQ(standin::ValidationErrors(), 0);
      }
    }
  }
  CloseHandle(event);
  DrainQueue();
  EXPECT_EQ(standin::LiveObjectsTotal(), 0);
}

TEST(Win32WindowClasses, SecondRegistrationFailsAndUnknownClassesMakeNoWindow) {
  WNDCLASSEXA description{};
  description.cbSize = sizeof description;
  description.lpfnWndProc = RecordingProc;
  description.lpszClassName = "twice";
  standin::ResetValidationErrors();
  ATOM atom = RegisterClassExA(&description);
  EXPECT_NE(atom, 0);
  description.lpszClassName = "TWICE";
  EXPECT_EQ(RegisterClassExA(&description), 0) << "class names ignore case";
  EXPECT_EQ(standin::ValidationErrors("class-already-registered"), 1);

  EXPECT_EQ(CreateWindowExA(0, "never-registered", "x", WS_CAPTION, 0, 0, 100, 100, NULL, NULL, NULL, NULL), nullptr);
  EXPECT_EQ(CreateWindowExA(0, NULL, "x", WS_CAPTION, 0, 0, 100, 100, NULL, NULL, NULL, NULL), nullptr);
  EXPECT_EQ(standin::ValidationErrors("unregistered-window-class"), 2);

  HWND byAtom = CreateWindowExA(0, MAKEINTRESOURCEA(atom), "by atom", WS_CAPTION, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
  ASSERT_NE(byAtom, nullptr);
  EXPECT_FALSE(UnregisterClassA("twice", NULL)) << "a class with windows stays";
  EXPECT_EQ(standin::ValidationErrors("class-has-windows"), 1);
  DestroyWindow(byAtom);
  EXPECT_TRUE(UnregisterClassA("twice", NULL));
  EXPECT_FALSE(UnregisterClassA("twice", NULL));

  description.cbSize = 0;
  EXPECT_EQ(RegisterClassExA(&description), 0);
  description.cbSize = sizeof description;
  description.lpfnWndProc = NULL;
  EXPECT_EQ(RegisterClassExA(&description), 0);
  EXPECT_EQ(RegisterClassExA(NULL), 0);
  EXPECT_EQ(standin::ValidationErrors("invalid-window-class"), 3);
  EXPECT_EQ(standin::LiveObjectsTotal(), 0);
}

TEST(Win32NullPointers, AreRefusedNotFollowed) {
  TestWindow window("null-pointers", RecordingProc);
  EXPECT_FALSE(SetRect(NULL, 0, 0, 1, 1));
  EXPECT_FALSE(AdjustWindowRectEx(NULL, WS_CAPTION, FALSE, 0));
  EXPECT_FALSE(GetClientRect(window.hwnd(), NULL));
  EXPECT_EQ(GetWindowTextA(window.hwnd(), NULL, 10), 0);
  EXPECT_FALSE(PeekMessageA(NULL, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(NULL), 0);
  EXPECT_FALSE(TranslateMessage(NULL));
  EXPECT_EQ(standin::ValidationErrors("null-pointer"), 7);
}

TEST(Win32WindowGeometry, ClientAreaIsTheCreatedSizeLessTheAdjustedFrame) {
  standin::ResetValidationErrors();
  const DWORD styles[] = {WS_CAPTION | WS_SYSMENU, WS_OVERLAPPEDWINDOW, WS_BORDER, 0};
  for (DWORD style : styles) {
    SCOPED_TRACE(testing::Message() << "style=0x" << std::hex << style);
    RECT rect;
    SetRect(&rect, 0, 0, 1280, 720);
    ASSERT_TRUE(AdjustWindowRectEx(&rect, style, FALSE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE));
    WNDCLASSEXA description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = DefWindowProcA;
    description.lpszClassName = "geometry";
    RegisterClassExA(&description);
    HWND hwnd = CreateWindowExA(0, "geometry", "g", style, 10, 20, rect.right - rect.left, rect.bottom - rect.top,
                                NULL, NULL, NULL, NULL);
    RECT client, outer;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    ASSERT_TRUE(GetWindowRect(hwnd, &outer));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 720);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    EXPECT_EQ(outer.right - outer.left, rect.right - rect.left);
    DestroyWindow(hwnd);
    UnregisterClassA("geometry", NULL);
  }
  RECT caption = {0, 0, 1280, 720};
  AdjustWindowRectEx(&caption, WS_CAPTION | WS_SYSMENU, FALSE, 0);
  EXPECT_LT(caption.top, caption.left) << "the caption is above the client area";
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

}  // namespace

namespace {

TEST(Win32WrongThread, AWindowIsDrivenOnlyByTheThreadThatMadeIt) {
  TestWindow window("wrong-thread", RecordingProc);
  HWND hwnd = window.hwnd();
  std::thread other([hwnd] {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = WM_USER;
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_TRUE(PostMessageA(hwnd, WM_USER + 1, 0, 0)) << "posting is for any thread";
  });
  other.join();
  EXPECT_EQ(standin::ValidationErrors("wrong-thread"), 3);
  EXPECT_TRUE(ReceivedMessages().empty());
  EXPECT_TRUE(PumpMessages());
  ASSERT_EQ(ReceivedMessages().size(), 1u);
  EXPECT_EQ(ReceivedMessages()[0].message, static_cast<UINT>(WM_USER + 1));
}

}  // namespace
