// Input and the platform's message paths: SDL events become key and system-command
// messages, default processing turns Alt+F4 and the close button into WM_CLOSE, and the
// queue hands out WM_QUIT last.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include <standin.h>

#include "app/window.h"
#include "test_window.h"
#include "win32/introspection.h"
#include "win32/native_window.h"

using namespace win32_test;

namespace {

SDL_Event KeyEvent(SDL_Scancode scancode, bool down, bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  return event;
}

SDL_Event CloseRequest() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  return event;
}

void Inject(HWND hwnd, const SDL_Event& event) { standin::win32::InjectEvent(hwnd, event); }

std::vector<UINT> MessagesOf(const std::vector<Received>& received) {
  std::vector<UINT> messages;
  for (const Received& r : received) messages.push_back(r.message);
  return messages;
}

// Releases what a test left pressed, through a window of its own (the test's may be
// gone): the key state is the process's, not the window's.
void ReleaseKeys(std::initializer_list<SDL_Scancode> scancodes) {
  TestWindow releaser("key-releaser", DefWindowProcA);
  for (SDL_Scancode scancode : scancodes) Inject(releaser.hwnd(), KeyEvent(scancode, false));
  DrainQueue();
}

struct KeyRow {
  const char* name;
  std::vector<SDL_Event> before;  // delivered and drained first (modifiers held)
  SDL_Event event;
  UINT message;
  WPARAM wParam;
  uint32_t lParam;
};

TEST(Win32KeyMessages, CarryTheVirtualKeyAndAPlatformLikeLParam) {
  TestWindow window("key-messages", RecordingProc);
  const KeyRow rows[] = {
      {"Escape down", {}, KeyEvent(SDL_SCANCODE_ESCAPE, true), WM_KEYDOWN, VK_ESCAPE, 0x00010001},
      {"Escape repeat", {}, KeyEvent(SDL_SCANCODE_ESCAPE, true, true), WM_KEYDOWN, VK_ESCAPE, 0x40010001},
      {"Escape up", {}, KeyEvent(SDL_SCANCODE_ESCAPE, false), WM_KEYUP, VK_ESCAPE, 0xC0010001},
      {"A", {}, KeyEvent(SDL_SCANCODE_A, true), WM_KEYDOWN, 'A', 0x001E0001},
      {"7", {}, KeyEvent(SDL_SCANCODE_7, true), WM_KEYDOWN, '7', 0x00080001},
      {"F5", {}, KeyEvent(SDL_SCANCODE_F5, true), WM_KEYDOWN, VK_F5, 0x003F0001},
      {"F12", {}, KeyEvent(SDL_SCANCODE_F12, true), WM_KEYDOWN, VK_F12, 0x00580001},
      {"F10 alone is a system key", {}, KeyEvent(SDL_SCANCODE_F10, true), WM_SYSKEYDOWN, VK_F10, 0x00440001},
      {"Right arrow is extended", {}, KeyEvent(SDL_SCANCODE_RIGHT, true), WM_KEYDOWN, VK_RIGHT, 0x014D0001},
      {"Space", {}, KeyEvent(SDL_SCANCODE_SPACE, true), WM_KEYDOWN, VK_SPACE, 0x00390001},
      {"Return", {}, KeyEvent(SDL_SCANCODE_RETURN, true), WM_KEYDOWN, VK_RETURN, 0x001C0001},
      {"Left shift", {}, KeyEvent(SDL_SCANCODE_LSHIFT, true), WM_KEYDOWN, VK_SHIFT, 0x002A0001},
      {"Alt itself", {}, KeyEvent(SDL_SCANCODE_LALT, true), WM_SYSKEYDOWN, VK_MENU, 0x20380001},
      {"Alt+A", {KeyEvent(SDL_SCANCODE_LALT, true)}, KeyEvent(SDL_SCANCODE_A, true), WM_SYSKEYDOWN, 'A', 0x201E0001},
      {"A up under Alt", {KeyEvent(SDL_SCANCODE_LALT, true)}, KeyEvent(SDL_SCANCODE_A, false), WM_SYSKEYUP, 'A',
       0xE01E0001},
      {"Ctrl+Alt+A is no system key",
       {KeyEvent(SDL_SCANCODE_LCTRL, true), KeyEvent(SDL_SCANCODE_LALT, true)},
       KeyEvent(SDL_SCANCODE_A, true), WM_KEYDOWN, 'A', 0x001E0001},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const SDL_Event& event : row.before) Inject(window.hwnd(), event);
    DrainQueue();
    Inject(window.hwnd(), row.event);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window.hwnd());
    EXPECT_EQ(msg.message, row.message);
    EXPECT_EQ(msg.wParam, row.wParam);
    EXPECT_EQ(static_cast<uint32_t>(msg.lParam), row.lParam) << std::hex << msg.lParam;
    ReleaseKeys({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_A, SDL_SCANCODE_ESCAPE,
                                SDL_SCANCODE_7, SDL_SCANCODE_F5, SDL_SCANCODE_F12, SDL_SCANCODE_F10,
                                SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_LSHIFT});
  }
}

TEST(Win32DefaultProcessing, AltF4GoesThroughSysCommandAndWmCloseToWmDestroy) {
  TestWindow window("alt-f4-default", RecordingProc);
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_LALT, true));
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_F4, true));
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  std::vector<UINT> expected = {WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
  EXPECT_EQ(MessagesOf(ReceivedMessages()), expected);
  EXPECT_EQ(ReceivedMessages()[2].wParam, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_FALSE(IsWindow(window.hwnd()));
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Window), 0);
  ReleaseKeys({SDL_SCANCODE_F4, SDL_SCANCODE_LALT});
}

TEST(Win32DefaultProcessing, F4WithoutAltDoesNotClose) {
  TestWindow window("f4-alone", RecordingProc);
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_F4, true));
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(MessagesOf(ReceivedMessages()), std::vector<UINT>{WM_KEYDOWN});
  EXPECT_TRUE(IsWindow(window.hwnd()));
  ReleaseKeys({SDL_SCANCODE_F4});
}

TEST(Win32DefaultProcessing, CloseRequestGoesThroughSysCommandAndWmCloseToWmDestroy) {
  TestWindow window("close-request-default", RecordingProc);
  Inject(window.hwnd(), CloseRequest());
  EXPECT_TRUE(PumpMessages());
  std::vector<UINT> expected = {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
  EXPECT_EQ(MessagesOf(ReceivedMessages()), expected);
  EXPECT_FALSE(IsWindow(window.hwnd()));
}

// With the application's procedure the same paths end in a quit and the window stays.
TEST(ApplicationWindow, EscapeAltF4AndCloseRequestEachEndTheLoopAndKeepTheWindow) {
  const std::vector<std::vector<SDL_Event>> inputs = {
      {KeyEvent(SDL_SCANCODE_ESCAPE, true)},
      {KeyEvent(SDL_SCANCODE_LALT, true), KeyEvent(SDL_SCANCODE_F4, true)},
      {CloseRequest()},
  };
  TestWindow window("application-quits", WindowProc);
  for (const auto& events : inputs) {
    for (const SDL_Event& event : events) Inject(window.hwnd(), event);
    EXPECT_FALSE(PumpMessages());
    EXPECT_TRUE(IsWindow(window.hwnd()));
    EXPECT_TRUE(PumpMessages());
    ReleaseKeys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F4, SDL_SCANCODE_LALT});
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST(Win32SdlQuit, IsIgnored) {
  TestWindow window("sdl-quit", RecordingProc);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Inject(window.hwnd(), quit);
  EXPECT_TRUE(PumpMessages());
  EXPECT_TRUE(ReceivedMessages().empty());
}

TEST(GetAsyncKeyState, DownBitWhileHeldPressedBitOncePerPress) {
  TestWindow window("async-keys", RecordingProc);
  GetAsyncKeyState(VK_F5);
  EXPECT_EQ(GetAsyncKeyState(VK_F5), 0);

  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_F5, true));
  DrainQueue();
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_F5)), 0x8001);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_F5)), 0x8000);
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_F5, true, true));
  DrainQueue();
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_F5)), 0x8000) << "auto-repeat is no new press";

  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_F5, false));
  DrainQueue();
  EXPECT_EQ(GetAsyncKeyState(VK_F5), 0);

  // Pressed and released between two queries: only the pressed bit.
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_F5, true));
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_F5, false));
  DrainQueue();
  EXPECT_EQ(GetAsyncKeyState(VK_F5), 1);
  EXPECT_EQ(GetAsyncKeyState(VK_F5), 0);
  EXPECT_EQ(GetAsyncKeyState(-1), 0);
  EXPECT_EQ(GetAsyncKeyState(0x1000), 0);
}

TEST(GetAsyncKeyState, GenericModifierStaysDownWhileEitherSideIs) {
  TestWindow window("async-modifiers", RecordingProc);
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_LSHIFT, true));
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_RSHIFT, true));
  Inject(window.hwnd(), KeyEvent(SDL_SCANCODE_LSHIFT, false));
  DrainQueue();
  EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  EXPECT_TRUE(GetAsyncKeyState(VK_RSHIFT) & 0x8000);
  EXPECT_FALSE(GetAsyncKeyState(VK_LSHIFT) & 0x8000);
  ReleaseKeys({SDL_SCANCODE_RSHIFT});
  EXPECT_FALSE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
}

TEST(Win32MessageQueue, QuitComesAfterPostedMessagesWhateverTheOrderOfPosting) {
  TestWindow window("queue-order", RecordingProc);
  PostQuitMessage(3);
  PostMessageA(window.hwnd(), WM_USER + 1, 11, 12);
  PostMessageA(NULL, WM_USER + 2, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1)) << "PM_NOREMOVE leaves it in place";
  std::vector<MSG> taken = DrainQueue();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(taken[0].hwnd, window.hwnd());
  EXPECT_EQ(taken[0].wParam, 11u);
  EXPECT_EQ(taken[0].lParam, 12);
  EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_USER + 2));
  EXPECT_EQ(taken[1].hwnd, nullptr);
  EXPECT_EQ(taken[2].message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(taken[2].wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) << "one quit per PostQuitMessage";
}

TEST(Win32MessageQueue, HonoursWindowAndRangeFilters) {
  TestWindow first("queue-filter-1", RecordingProc);
  TestWindow second("queue-filter-2", RecordingProc);
  PostMessageA(first.hwnd(), WM_USER + 1, 0, 0);
  PostMessageA(second.hwnd(), WM_USER + 2, 0, 0);
  PostMessageA(second.hwnd(), WM_KEYDOWN, 'A', 0);
  PostMessageA(NULL, WM_USER + 3, 0, 0);
  PostQuitMessage(0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, second.hwnd(), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  const HWND threadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  ASSERT_TRUE(PeekMessageA(&msg, threadMessagesOnly, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
  ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_FALSE(PeekMessageA(&msg, second.hwnd(), 0, 0, PM_REMOVE)) << "WM_QUIT belongs to no window";
  ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a range that holds WM_QUIT gets it first";
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
}

TEST(Win32MessageQueue, DestroyedWindowTakesItsMessagesAlong) {
  TestWindow window("queue-purge", RecordingProc);
  PostMessageA(window.hwnd(), WM_USER, 0, 0);
  ASSERT_TRUE(DestroyWindow(window.hwnd()));
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(MessagesOf(ReceivedMessages()), std::vector<UINT>{WM_DESTROY});
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST(Win32MessageQueue, QueuesBelongToThreadsAndQuitCanBePostedFromAnother) {
  TestWindow window("queue-threads", RecordingProc);
  std::thread other([&] {
    PostQuitMessage(9);  // the other thread's own queue
    PostMessageA(window.hwnd(), WM_USER, 0, 0);
    standin::win32::PostQuitToWindowThread(window.hwnd(), 4);
  });
  other.join();
  std::vector<MSG> taken = DrainQueue();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(taken[1].wParam, 4u);
}

TEST(Win32NativeWindow, HeadlessWindowsHaveAHandleButNoSdlWindow) {
  TestWindow window("native-window", RecordingProc);
  EXPECT_TRUE(standin::win32::IsLiveWindow(window.hwnd()));
  EXPECT_EQ(standin::win32::NativeWindow(window.hwnd()), nullptr);
  EXPECT_FALSE(standin::win32::IsLiveWindow(NULL));
  HWND destroyed = window.hwnd();
  DestroyWindow(destroyed);
  EXPECT_FALSE(standin::win32::IsLiveWindow(destroyed));
}

}  // namespace
