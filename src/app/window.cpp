#include "app/window.h"

// The fixed fields; the rest are filled by the first CreateAppWindow.
WNDCLASSEXA windowClass = {sizeof(WNDCLASSEXA), CS_VREDRAW | CS_HREDRAW | CS_CLASSDC, WindowProc, 0, 0, NULL, NULL, NULL,
                           NULL, NULL, NULL, NULL};

namespace {

const DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU;
const DWORD kWindowExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;

bool FillWindowClass(const char* className) {
  windowClass.hInstance = GetModuleHandleA(NULL);
  // IDI_APPLICATION and IDC_ARROW by number: their macros follow the character set, and
  // the "A" calls take the ANSI form whether or not UNICODE is defined.
  windowClass.hIcon = LoadIconA(NULL, MAKEINTRESOURCEA(32512));
  windowClass.hCursor = LoadCursorA(NULL, MAKEINTRESOURCEA(32512));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = NULL;
  windowClass.lpszClassName = className;
  windowClass.hIconSm = NULL;
  return true;
}

}  // namespace

HWND CreateAppWindow(const char* className, int clientWidth, int clientHeight) {
  // Thread-safe one-time initialisation: the record is completed by the first call only.
  static const bool classFilled = FillWindowClass(className);
  (void)classFilled;
  windowClass.hInstance = GetModuleHandleA(NULL);
  RegisterClassExA(&windowClass);

  RECT rect;
  SetRect(&rect, 0, 0, clientWidth, clientHeight);
  AdjustWindowRectEx(&rect, kWindowStyle, FALSE, kWindowExStyle);

  HWND hwnd = CreateWindowExA(kWindowExStyle, className, className, kWindowStyle, 0, 0, rect.right - rect.left,
                              rect.bottom - rect.top, NULL, NULL, windowClass.hInstance, NULL);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  ShowCursor(TRUE);
  return hwnd;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      // The window stays; the main loop ends on the quit.
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) PostQuitMessage(0);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SYSCOMMAND:
      // No monitor power-down and no screen saver while rendering.
      if ((wParam & 0xFFF0) == SC_MONITORPOWER || (wParam & 0xFFF0) == SC_SCREENSAVE) return 0;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_IME_SETCONTEXT:
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

bool PumpMessages() {
  MSG msg;
  bool keepRunning = true;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) keepRunning = false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return keepRunning;
}
