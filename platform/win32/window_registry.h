// Every live window by handle, so an unknown or destroyed HWND is recognised instead of
// followed. Windows are added and removed only by their own thread.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "window.h"

namespace standin::win32 {

HWND AddWindow(std::unique_ptr<Window> window);
std::unique_ptr<Window> RemoveWindow(HWND hwnd);

// Null for a handle that is not a live window. The pointer stays valid on the window's
// own thread until that thread destroys the window.
Window* LookUpWindow(HWND hwnd);
HWND WindowForNativeId(Uint32 nativeId);
bool HasWindowsOfClass(const std::string& className);

// The windows shown and not since hidden or destroyed, in the order they were shown; the
// last of them is in front and has the keyboard's attention when nothing else decides it.
void NoteShown(HWND hwnd, bool shown);
HWND FrontWindow();

// For callers on any thread.
std::shared_ptr<MessageQueue> QueueOfWindow(HWND hwnd);
SDL_Window* NativeOfWindow(HWND hwnd);

// The live window behind a handle, or null after reporting the bad handle for that call.
Window* WindowOrReport(HWND hwnd, const char* call);

}  // namespace standin::win32
