#include "keyboard.h"

#include <atomic>

namespace standin::win32 {
namespace {

struct KeyEntry {
  SDL_Scancode scancode;
  Key key;
};

// Letters and digits are laid out as on a US keyboard, which is what the scancodes name.
const KeyEntry kKeys[] = {
    {SDL_SCANCODE_A, {'A', 0, 0x1E, false}},       {SDL_SCANCODE_B, {'B', 0, 0x30, false}},
    {SDL_SCANCODE_C, {'C', 0, 0x2E, false}},       {SDL_SCANCODE_D, {'D', 0, 0x20, false}},
    {SDL_SCANCODE_E, {'E', 0, 0x12, false}},       {SDL_SCANCODE_F, {'F', 0, 0x21, false}},
    {SDL_SCANCODE_G, {'G', 0, 0x22, false}},       {SDL_SCANCODE_H, {'H', 0, 0x23, false}},
    {SDL_SCANCODE_I, {'I', 0, 0x17, false}},       {SDL_SCANCODE_J, {'J', 0, 0x24, false}},
    {SDL_SCANCODE_K, {'K', 0, 0x25, false}},       {SDL_SCANCODE_L, {'L', 0, 0x26, false}},
    {SDL_SCANCODE_M, {'M', 0, 0x32, false}},       {SDL_SCANCODE_N, {'N', 0, 0x31, false}},
    {SDL_SCANCODE_O, {'O', 0, 0x18, false}},       {SDL_SCANCODE_P, {'P', 0, 0x19, false}},
    {SDL_SCANCODE_Q, {'Q', 0, 0x10, false}},       {SDL_SCANCODE_R, {'R', 0, 0x13, false}},
    {SDL_SCANCODE_S, {'S', 0, 0x1F, false}},       {SDL_SCANCODE_T, {'T', 0, 0x14, false}},
    {SDL_SCANCODE_U, {'U', 0, 0x16, false}},       {SDL_SCANCODE_V, {'V', 0, 0x2F, false}},
    {SDL_SCANCODE_W, {'W', 0, 0x11, false}},       {SDL_SCANCODE_X, {'X', 0, 0x2D, false}},
    {SDL_SCANCODE_Y, {'Y', 0, 0x15, false}},       {SDL_SCANCODE_Z, {'Z', 0, 0x2C, false}},
    {SDL_SCANCODE_1, {'1', 0, 0x02, false}},       {SDL_SCANCODE_2, {'2', 0, 0x03, false}},
    {SDL_SCANCODE_3, {'3', 0, 0x04, false}},       {SDL_SCANCODE_4, {'4', 0, 0x05, false}},
    {SDL_SCANCODE_5, {'5', 0, 0x06, false}},       {SDL_SCANCODE_6, {'6', 0, 0x07, false}},
    {SDL_SCANCODE_7, {'7', 0, 0x08, false}},       {SDL_SCANCODE_8, {'8', 0, 0x09, false}},
    {SDL_SCANCODE_9, {'9', 0, 0x0A, false}},       {SDL_SCANCODE_0, {'0', 0, 0x0B, false}},
    {SDL_SCANCODE_ESCAPE, {VK_ESCAPE, 0, 0x01, false}},
    {SDL_SCANCODE_RETURN, {VK_RETURN, 0, 0x1C, false}},
    {SDL_SCANCODE_KP_ENTER, {VK_RETURN, 0, 0x1C, true}},
    {SDL_SCANCODE_BACKSPACE, {VK_BACK, 0, 0x0E, false}},
    {SDL_SCANCODE_TAB, {VK_TAB, 0, 0x0F, false}},
    {SDL_SCANCODE_SPACE, {VK_SPACE, 0, 0x39, false}},
    {SDL_SCANCODE_CAPSLOCK, {VK_CAPITAL, 0, 0x3A, false}},
    {SDL_SCANCODE_F1, {VK_F1, 0, 0x3B, false}},    {SDL_SCANCODE_F2, {VK_F2, 0, 0x3C, false}},
    {SDL_SCANCODE_F3, {VK_F3, 0, 0x3D, false}},    {SDL_SCANCODE_F4, {VK_F4, 0, 0x3E, false}},
    {SDL_SCANCODE_F5, {VK_F5, 0, 0x3F, false}},    {SDL_SCANCODE_F6, {VK_F6, 0, 0x40, false}},
    {SDL_SCANCODE_F7, {VK_F7, 0, 0x41, false}},    {SDL_SCANCODE_F8, {VK_F8, 0, 0x42, false}},
    {SDL_SCANCODE_F9, {VK_F9, 0, 0x43, false}},    {SDL_SCANCODE_F10, {VK_F10, 0, 0x44, false}},
    {SDL_SCANCODE_F11, {VK_F11, 0, 0x57, false}},  {SDL_SCANCODE_F12, {VK_F12, 0, 0x58, false}},
    {SDL_SCANCODE_UP, {VK_UP, 0, 0x48, true}},     {SDL_SCANCODE_DOWN, {VK_DOWN, 0, 0x50, true}},
    {SDL_SCANCODE_LEFT, {VK_LEFT, 0, 0x4B, true}}, {SDL_SCANCODE_RIGHT, {VK_RIGHT, 0, 0x4D, true}},
    {SDL_SCANCODE_INSERT, {VK_INSERT, 0, 0x52, true}},
    {SDL_SCANCODE_DELETE, {VK_DELETE, 0, 0x53, true}},
    {SDL_SCANCODE_HOME, {VK_HOME, 0, 0x47, true}}, {SDL_SCANCODE_END, {VK_END, 0, 0x4F, true}},
    {SDL_SCANCODE_PAGEUP, {VK_PRIOR, 0, 0x49, true}},
    {SDL_SCANCODE_PAGEDOWN, {VK_NEXT, 0, 0x51, true}},
    {SDL_SCANCODE_LSHIFT, {VK_SHIFT, VK_LSHIFT, 0x2A, false}},
    {SDL_SCANCODE_RSHIFT, {VK_SHIFT, VK_RSHIFT, 0x36, false}},
    {SDL_SCANCODE_LCTRL, {VK_CONTROL, VK_LCONTROL, 0x1D, false}},
    {SDL_SCANCODE_RCTRL, {VK_CONTROL, VK_RCONTROL, 0x1D, true}},
    {SDL_SCANCODE_LALT, {VK_MENU, VK_LMENU, 0x38, false}},
    {SDL_SCANCODE_RALT, {VK_MENU, VK_RMENU, 0x38, true}},
};

constexpr int kKeyCount = 256;
std::atomic<bool> keyDown[kKeyCount];
std::atomic<bool> pressedSinceQuery[kKeyCount];

void Press(int virtualKey) {
  keyDown[virtualKey] = true;
  pressedSinceQuery[virtualKey] = true;
}

// The left and right keys of a modifier share its generic code, which stays down while
// either of them is.
int OtherSide(int sidedKey) {
  switch (sidedKey) {
    case VK_LSHIFT: return VK_RSHIFT;
    case VK_RSHIFT: return VK_LSHIFT;
    case VK_LCONTROL: return VK_RCONTROL;
    case VK_RCONTROL: return VK_LCONTROL;
    case VK_LMENU: return VK_RMENU;
    case VK_RMENU: return VK_LMENU;
    default: return 0;
  }
}

}  // namespace

bool KeyForScancode(SDL_Scancode scancode, Key* key) {
  for (const KeyEntry& entry : kKeys) {
    if (entry.scancode == scancode) {
      *key = entry.key;
      return true;
    }
  }
  return false;
}

UINT KeyMessage(const KeyStroke& stroke) {
  bool system = (stroke.altHeld && !stroke.ctrlHeld) || stroke.key.virtualKey == VK_F10;
  if (stroke.down) return system ? WM_SYSKEYDOWN : WM_KEYDOWN;
  return system ? WM_SYSKEYUP : WM_KEYUP;
}

LPARAM KeyMessageLParam(const KeyStroke& stroke) {
  bool system = KeyMessage(stroke) == WM_SYSKEYDOWN || KeyMessage(stroke) == WM_SYSKEYUP;
  uint32_t bits = 1;  // repeat count
  bits |= static_cast<uint32_t>(stroke.key.scanCode & 0xFF) << 16;
  if (stroke.key.extended) bits |= 1u << 24;
  if (system && stroke.altHeld) bits |= 1u << 29;  // context code
  if (stroke.wasDown || !stroke.down) bits |= 1u << 30;
  if (!stroke.down) bits |= 1u << 31;
  return static_cast<LPARAM>(bits);
}

bool IsKeyDown(int virtualKey) { return virtualKey >= 0 && virtualKey < kKeyCount && keyDown[virtualKey]; }

void RecordKeyDown(const Key& key) {
  bool wasDown = keyDown[key.sidedKey ? key.sidedKey : key.virtualKey];
  if (wasDown) return;  // auto-repeat is no new press
  Press(key.virtualKey);
  if (key.sidedKey) Press(key.sidedKey);
}

void RecordKeyUp(const Key& key) {
  if (key.sidedKey) {
    keyDown[key.sidedKey] = false;
    keyDown[key.virtualKey] = keyDown[OtherSide(key.sidedKey)].load();
  } else {
    keyDown[key.virtualKey] = false;
  }
}

SHORT QueryAsyncKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey >= kKeyCount) return 0;
  uint16_t state = 0;
  if (keyDown[virtualKey]) state |= 0x8000;
  if (pressedSinceQuery[virtualKey].exchange(false)) state |= 0x0001;
  return static_cast<SHORT>(state);
}

}  // namespace standin::win32
