#include "native_window.h"

#include "common/validation.h"
#include "window_registry.h"

namespace standin::win32 {

bool IsLiveWindow(HWND hwnd) { return LookUpWindow(hwnd) != nullptr; }

SDL_Window* NativeWindow(HWND hwnd) { return NativeOfWindow(hwnd); }

void PostQuitToWindowThread(HWND hwnd, int exitCode) {
  std::shared_ptr<MessageQueue> queue = QueueOfWindow(hwnd);
  if (!queue) {
    ReportError("Win32", "PostQuitToWindowThread", "invalid-window-handle", "%p is not a window",
                static_cast<void*>(hwnd));
    return;
  }
  queue->PostQuit(exitCode);
}

}  // namespace standin::win32
