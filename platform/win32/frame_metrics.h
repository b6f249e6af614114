// The fixed frame metrics of the stand-in's windows: AdjustWindowRectEx adds them and
// CreateWindowExA takes them off again, so a client size survives the round trip.
#pragma once

#include <windows.h>

namespace standin::win32 {

// Thickness the frame adds on each side of the client area.
struct FrameInsets {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Classic metrics at 96 dpi: fixed (dialog) border 3, sizing border 8, caption 23, menu bar 20.
FrameInsets FrameFor(DWORD style, bool hasMenu, DWORD exStyle);

}  // namespace standin::win32
