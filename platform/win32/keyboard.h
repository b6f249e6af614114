// Keys as the platform names them: SDL scancodes to virtual-key codes and PC scan codes,
// the key-message lParam, and the asynchronous key state GetAsyncKeyState reads.
#pragma once

#include <SDL.h>
#include <windows.h>

namespace standin::win32 {

struct Key {
  int virtualKey;  // what WM_KEYDOWN carries (VK_SHIFT, not VK_LSHIFT)
  int sidedKey;    // VK_LSHIFT, VK_RCONTROL, ... for modifiers, else 0
  int scanCode;    // PC/AT set 1
  bool extended;
};

// False for keys the stand-in does not map.
bool KeyForScancode(SDL_Scancode scancode, Key* key);

struct KeyStroke {
  Key key;
  bool down;
  bool wasDown;   // the key was already down before this stroke (auto-repeat)
  bool altHeld;   // an Alt key is held (it is one itself, or was pressed before)
  bool ctrlHeld;
};

// WM_KEYDOWN/WM_KEYUP, or the WM_SYS... pair when Alt (without Ctrl) is held or the key is F10.
UINT KeyMessage(const KeyStroke& stroke);
LPARAM KeyMessageLParam(const KeyStroke& stroke);

bool IsKeyDown(int virtualKey);
void RecordKeyDown(const Key& key);
void RecordKeyUp(const Key& key);
// Bit 15 while the key is down, bit 0 when it was pressed since the previous query for it.
SHORT QueryAsyncKeyState(int virtualKey);

}  // namespace standin::win32
