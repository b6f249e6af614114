// A window of a test's own class, made and destroyed around each test, and a procedure
// that records what reaches it before giving it default processing.
#pragma once

#include <windows.h>

#include <vector>

#include <standin.h>

namespace win32_test {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Received>& ReceivedMessages() {
  static std::vector<Received> received;
  return received;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ReceivedMessages().push_back({message, wParam, lParam});
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Takes every message of the thread, WM_QUIT included, without dispatching.
inline std::vector<MSG> DrainQueue() {
  std::vector<MSG> taken;
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) taken.push_back(msg);
  return taken;
}

inline bool QuitIsQueued() {
  for (const MSG& msg : DrainQueue()) {
    if (msg.message == WM_QUIT) return true;
  }
  return false;
}

// Registers a class with the given procedure and opens one window of it, 1280 x 720 client.
class TestWindow {
 public:
  TestWindow(const char* className, WNDPROC procedure) : className_(className) {
    WNDCLASSEXA description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.lpszClassName = className;
    RegisterClassExA(&description);
    RECT rect = {0, 0, 1280, 720};
    AdjustWindowRectEx(&rect, WS_CAPTION | WS_SYSMENU, FALSE, 0);
    hwnd_ = CreateWindowExA(0, className, "test", WS_CAPTION | WS_SYSMENU, 0, 0, rect.right - rect.left,
                            rect.bottom - rect.top, NULL, NULL, GetModuleHandleA(NULL), NULL);
    DrainQueue();
    ReceivedMessages().clear();
    standin::ResetValidationErrors();
  }
  ~TestWindow() {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    DrainQueue();
    UnregisterClassA(className_, GetModuleHandleA(NULL));
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 private:
  const char* className_;
  HWND hwnd_;
};

}  // namespace win32_test
