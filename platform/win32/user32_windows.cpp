// Window classes, windows and their geometry, and the stock resources.
#include <algorithm>
#include <memory>
#include <string>

#include "common/validation.h"
#include "frame_metrics.h"
#include "guarded_call.h"
#include "interrupt.h"
#include "reload_on_save.h"
#include "sdl_input.h"
#include "window_class.h"
#include "window_registry.h"

using namespace standin;
using namespace standin::win32;

namespace {

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

bool IsValidClassDescription(const WNDCLASSEXA* description) {
  return description && description->cbSize == sizeof(WNDCLASSEXA) && description->lpfnWndProc &&
         !IsAtomArgument(description->lpszClassName) && description->lpszClassName[0] != '\0';
}

WindowPlacement PlacementFor(int x, int y, int width, int height, const FrameInsets& frame) {
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = kDefaultWidth;
    height = kDefaultHeight;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  WindowPlacement placement{};
  placement.outer = {x, y, x + width, y + height};
  placement.client.left = x + frame.left;
  placement.client.top = y + frame.top;
  placement.client.right = std::max(placement.client.left, placement.outer.right - frame.right);
  placement.client.bottom = std::max(placement.client.top, placement.outer.bottom - frame.bottom);
  return placement;
}

bool CheckPointer(const void* pointer, const char* call, const char* what) {
  if (pointer) return true;
  ReportError("Win32", call, "null-pointer", "%s is NULL", what);
  return false;
}

// Stock objects are plain addresses inside these tables: nothing to create or free.
char stockIcons[32];
char stockCursors[32];
char stockObjects[20];

bool IsSystemIcon(uintptr_t id) { return id >= 32512 && id <= 32518; }
bool IsSystemCursor(uintptr_t id) { return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651); }

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!IsValidClassDescription(wc)) {
    ReportError("Win32", "RegisterClassExA", "invalid-window-class",
                "the class needs cbSize = sizeof(WNDCLASSEXA), a window procedure and a class name");
    return 0;
  }
  std::optional<ATOM> atom =
      GuardedCall("RegisterClassExA", std::optional<ATOM>(), [wc] { return std::optional<ATOM>(AddWindowClass(*wc)); });
  if (atom == 0) {
    ReportError("Win32", "RegisterClassExA", "class-already-registered", "class \"%s\" exists already",
                wc->lpszClassName);
  }
  return atom.value_or(0);
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::optional<WindowClass> found = GuardedCall("UnregisterClassA", std::optional<WindowClass>(), [className] {
    return className ? FindWindowClass(className) : std::nullopt;
  });
  if (!found) {
    ReportError("Win32", "UnregisterClassA", "unregistered-window-class", "no such class");
    return FALSE;
  }
  if (HasWindowsOfClass(found->Name())) {
    ReportError("Win32", "UnregisterClassA", "class-has-windows", "windows of class \"%s\" still exist",
                found->Name().c_str());
    return FALSE;
  }
  return RemoveWindowClass(found->Name()) ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
  std::optional<WindowClass> windowClass =
      GuardedCall("CreateWindowExA", std::optional<WindowClass>(), [className] {
        return className ? FindWindowClass(className) : std::nullopt;
      });
  if (!windowClass) {
    ReportError("Win32", "CreateWindowExA", "unregistered-window-class", "the window class is not registered");
    return nullptr;
  }
  if (parent && !WindowOrReport(parent, "CreateWindowExA")) return nullptr;

  WindowPlacement placement = PlacementFor(x, y, width, height, FrameFor(style, menu != nullptr, exStyle));
  HWND hwnd = GuardedCall("CreateWindowExA", HWND(nullptr), [&] {
    auto window = std::make_unique<Window>(windowClass->Name(), windowClass->Procedure(),
                                           windowName ? windowName : "", placement, CurrentThreadQueue());
    if (VideoAvailable() && !window->CreateNative()) {
      std::string reason = std::string("SDL_CreateWindow failed (") + SDL_GetError() + ")";
      AnnounceHeadless(reason.c_str());
    }
    HWND added = AddWindow(std::move(window));
    CatchQuitSignals(CurrentThreadQueue());
    return added;
  });
  if (hwnd && (style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  Window* window = WindowOrReport(hwnd, "DestroyWindow");
  if (!window) return FALSE;
  if (!window->IsOwnedByCallingThread()) {
    ReportError("Win32", "DestroyWindow", "wrong-thread", "only the thread that created a window destroys it");
    return FALSE;
  }
  if (window->IsBeingDestroyed()) return TRUE;  // called again from its own WM_DESTROY
  window->MarkBeingDestroyed();
  window->SetVisible(false);
  window->Procedure()(hwnd, WM_DESTROY, 0, 0);
  window->Queue()->Purge(hwnd);
  RemoveWindow(hwnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return LookUpWindow(hwnd) ? TRUE : FALSE; }

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!CheckPointer(rect, "AdjustWindowRectEx", "rect")) return FALSE;
  FrameInsets frame = FrameFor(style, menu != FALSE, exStyle);
  rect->left -= frame.left;
  rect->top -= frame.top;
  rect->right += frame.right;
  rect->bottom += frame.bottom;
  return TRUE;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!CheckPointer(rect, "SetRect", "rect")) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow) {
  Window* window = WindowOrReport(hwnd, "ShowWindow");
  if (!window) return FALSE;
  bool show = cmdShow != SW_HIDE;
  bool wasVisible = window->IsVisible();
  if (wasVisible != show) {
    window->Procedure()(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    window->SetVisible(show);
    GuardedCall("ShowWindow", false, [&] {
      NoteShown(hwnd, show);
      return true;
    });
  }
  // A shown window can be pressed a key for.
  if (show) StartReloadOnSave();
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) { return WindowOrReport(hwnd, "UpdateWindow") ? TRUE : FALSE; }

int WINAPI ShowCursor(BOOL show) {
  thread_local int displayCount = 0;
  displayCount += show ? 1 : -1;
  if (VideoAvailable()) SDL_ShowCursor(displayCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return displayCount;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  Window* window = WindowOrReport(hwnd, "GetClientRect");
  if (!window || !CheckPointer(rect, "GetClientRect", "rect")) return FALSE;
  *rect = {0, 0, window->ClientWidth(), window->ClientHeight()};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  Window* window = WindowOrReport(hwnd, "GetWindowRect");
  if (!window || !CheckPointer(rect, "GetWindowRect", "rect")) return FALSE;
  *rect = window->Placement().outer;
  return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
  Window* window = WindowOrReport(hwnd, "GetWindowTextA");
  if (!window || maxCount <= 0 || !CheckPointer(text, "GetWindowTextA", "text")) return 0;
  size_t length = std::min(window->Title().size(), static_cast<size_t>(maxCount - 1));
  window->Title().copy(text, length);
  text[length] = '\0';
  return static_cast<int>(length);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (instance || !IsSystemIcon(id)) return nullptr;  // the stand-in has no icon resources
  return reinterpret_cast<HICON>(&stockIcons[id - 32512]);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (instance || !IsSystemCursor(id)) return nullptr;
  return reinterpret_cast<HCURSOR>(&stockCursors[id >= 32640 ? id - 32640 + 5 : id - 32512]);
}

HGDIOBJ WINAPI GetStockObject(int object) {
  // 9 is the one gap in the platform's numbering.
  if (object < 0 || object >= 20 || object == 9) return nullptr;
  return &stockObjects[object];
}

}  // extern "C"
