// The thread's message queue, the window procedures' default processing, and key state.
#include <map>
#include <mutex>

#include "common/validation.h"
#include "guarded_call.h"
#include "interrupt.h"
#include "introspection.h"
#include "keyboard.h"
#include "sdl_input.h"
#include "window_registry.h"

using namespace standin;
using namespace standin::win32;

namespace {

constexpr LPARAM kAltContext = LPARAM(1) << 29;

struct DefaultProcessingTally {
  std::mutex mutex;
  std::map<UINT, int> byMessage;
};

DefaultProcessingTally& Tally() {
  static DefaultProcessingTally tally;
  return tally;
}

void CountDefaultProcessing(UINT message) {
  DefaultProcessingTally& tally = Tally();
  std::lock_guard<std::mutex> lock(tally.mutex);
  tally.byMessage[message]++;
}

// A window's procedure runs on the window's own thread only.
Window* WindowOfCallingThread(HWND hwnd, const char* call) {
  Window* window = WindowOrReport(hwnd, call);
  if (window && !window->IsOwnedByCallingThread()) {
    ReportError("Win32", call, "wrong-thread", "the window belongs to another thread");
    return nullptr;
  }
  return window;
}

// The character a key press types, or 0 for keys that type none.
WPARAM CharacterOf(WPARAM virtualKey) {
  bool shift = IsKeyDown(VK_SHIFT);
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    if (IsKeyDown(VK_CONTROL)) return virtualKey - 'A' + 1;
    return shift ? virtualKey : virtualKey - 'A' + 'a';
  }
  if (virtualKey >= '0' && virtualKey <= '9') return shift ? 0 : virtualKey;
  switch (virtualKey) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return 0x08;
    case VK_TAB: return '\t';
    default: return 0;
  }
}

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

}  // namespace

namespace standin::win32 {

int DefaultProcessingCount(UINT message) {
  DefaultProcessingTally& tally = Tally();
  std::lock_guard<std::mutex> lock(tally.mutex);
  auto found = tally.byMessage.find(message);
  return found == tally.byMessage.end() ? 0 : found->second;
}

}  // namespace standin::win32

extern "C" {

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) {
    ReportError("Win32", "PeekMessageA", "null-pointer", "msg is NULL");
    return FALSE;
  }
  if (hwnd && hwnd != kThreadMessagesOnly && !WindowOrReport(hwnd, "PeekMessageA")) return FALSE;
  return GuardedCall("PeekMessageA", BOOL(FALSE), [&] {
    std::shared_ptr<MessageQueue> queue = CurrentThreadQueue();
    DeliverQuitSignal();
    DeliverPendingInput(*queue);
    return queue->Take({hwnd, filterMin, filterMax}, (removeMsg & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
  });
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg) {
    ReportError("Win32", "TranslateMessage", "null-pointer", "msg is NULL");
    return FALSE;
  }
  if (!IsKeyMessage(msg->message)) return FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
    if (WPARAM character = CharacterOf(msg->wParam)) {
      UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
      GuardedCall("TranslateMessage", false, [&] {
        CurrentThreadQueue()->Post(msg->hwnd, charMessage, character, msg->lParam);
        return true;
      });
    }
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) {
    ReportError("Win32", "DispatchMessageA", "null-pointer", "msg is NULL");
    return 0;
  }
  if (!msg->hwnd) return 0;  // a thread message has no procedure to go to
  Window* window = WindowOfCallingThread(msg->hwnd, "DispatchMessageA");
  if (!window) return 0;
  return window->Procedure()(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CountDefaultProcessing(msg);
  switch (msg) {
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & kAltContext)) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* window = WindowOfCallingThread(hwnd, "SendMessageA");
  if (!window) return 0;
  return window->Procedure()(hwnd, msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A message for no window goes to the calling thread's own queue.
  std::shared_ptr<MessageQueue> queue = hwnd ? QueueOfWindow(hwnd) : CurrentThreadQueue();
  if (!queue) {
    ReportError("Win32", "PostMessageA", "invalid-window-handle", "%p is not a window", static_cast<void*>(hwnd));
    return FALSE;
  }
  return GuardedCall("PostMessageA", BOOL(FALSE), [&] {
    queue->Post(hwnd, msg, wParam, lParam);
    return TRUE;
  });
}

void WINAPI PostQuitMessage(int exitCode) {
  GuardedCall("PostQuitMessage", false, [exitCode] {
    CurrentThreadQueue()->PostQuit(exitCode);
    return true;
  });
}

SHORT WINAPI GetAsyncKeyState(int vKey) { return QueryAsyncKeyState(vKey); }

}  // extern "C"
