// What the rest of the stand-in needs from a window: its SDL window (created with
// SDL_WINDOW_VULKAN, so a Vulkan surface can be made on it) and its owning thread's queue.
#pragma once

#include <windows.h>

struct SDL_Window;

namespace standin::win32 {

// True for a handle CreateWindowExA returned and DestroyWindow has not yet destroyed.
bool IsLiveWindow(HWND hwnd);

// The SDL window behind a handle; null for a headless window or an unknown handle.
SDL_Window* NativeWindow(HWND hwnd);

// Posts WM_QUIT (exit code) to the queue of the thread that created the window, as
// PostQuitMessage on that thread would. Safe to call from any thread.
void PostQuitToWindowThread(HWND hwnd, int exitCode);

}  // namespace standin::win32
