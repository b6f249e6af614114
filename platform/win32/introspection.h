// Hooks of the Win32 stand-in for tests, where no display delivers input (reload on save
// presses its key through them too). Not part of the platform's API; tessarok itself never
// includes it.
#pragma once

#include <SDL.h>
#include <windows.h>

namespace standin::win32 {

// Hands an SDL event to the stand-in as if SDL had delivered it for that window; the
// window thread's next PeekMessageA turns it into messages, as it does SDL's own events.
void InjectEvent(HWND hwnd, const SDL_Event& event);

// How often DefWindowProcA has been called with that message number.
int DefaultProcessingCount(UINT message);

}  // namespace standin::win32
