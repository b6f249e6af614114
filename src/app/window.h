// The application window: its class record, its procedure and the message drain.
#pragma once

#include <windows.h>

// The one window class record of the process, shared by every CreateAppWindow call.
extern WNDCLASSEXA windowClass;

HWND CreateAppWindow(const char* className, int clientWidth, int clientHeight);
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// False once a WM_QUIT was among the drained messages.
bool PumpMessages();
