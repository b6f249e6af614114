#include "sdl_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "common/settings.h"
#include "introspection.h"
#include "keyboard.h"
#include "window_registry.h"

namespace standin::win32 {
namespace {

struct VideoSession {
  bool available = false;
  std::thread::id thread;  // SDL's events are polled only where the display was opened
};

// Whether the environment points at a display, or at a video driver the user chose for SDL.
bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

VideoSession OpenVideo() {
  VideoSession session;
  if (GetSettings().headless) {
    AnnounceHeadless("TESSAROK_HEADLESS=1");
    return session;
  }
  // Probing SDL's drivers with no display named would only add the drivers' own complaints
  // (libwayland's about XDG_RUNTIME_DIR) to stderr.
  if (!DisplayNamed()) {
    AnnounceHeadless("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return session;
  }
  // SDL would turn SIGINT and SIGTERM into SDL_QUIT, which the stand-in ignores; the
  // stand-in's own handlers turn them into the program's quit, window or not (interrupt.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::string reason = std::string("no display (") + SDL_GetError() + ")";
    AnnounceHeadless(reason.c_str());
    return session;
  }
  // Without a display SDL falls back to drivers that show nothing and cannot carry a
  // Vulkan surface.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    AnnounceHeadless("no display (SDL offers no on-screen video driver)");
    return session;
  }
  session.available = true;
  session.thread = std::this_thread::get_id();
  return session;
}

const VideoSession& Video() {
  static const VideoSession session = OpenVideo();
  return session;
}

// Nothing is posted for a window that is gone.
void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto queue = QueueOfWindow(hwnd)) queue->Post(hwnd, message, wParam, lParam);
}

void TranslateKey(HWND hwnd, const SDL_KeyboardEvent& event) {
  KeyStroke stroke{};
  if (!KeyForScancode(event.keysym.scancode, &stroke.key)) return;
  stroke.down = event.type == SDL_KEYDOWN;
  stroke.wasDown = IsKeyDown(stroke.key.virtualKey) || event.repeat != 0;
  stroke.altHeld = IsKeyDown(VK_MENU) || stroke.key.virtualKey == VK_MENU || (event.keysym.mod & KMOD_ALT);
  stroke.ctrlHeld = IsKeyDown(VK_CONTROL) && stroke.key.virtualKey != VK_CONTROL;
  if (stroke.down) {
    RecordKeyDown(stroke.key);
  } else {
    RecordKeyUp(stroke.key);
  }
  Post(hwnd, KeyMessage(stroke), static_cast<WPARAM>(stroke.key.virtualKey), KeyMessageLParam(stroke));
}

void TranslateEvent(HWND hwnd, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKey(hwnd, event.key);
      break;
    case SDL_WINDOWEVENT:
      // The close button and the window manager's close request are the system menu's Close.
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    default:
      break;  // SDL_QUIT and the rest are SDL's own business
  }
}

HWND TargetOf(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return WindowForNativeId(event.key.windowID);
    case SDL_WINDOWEVENT:
      return WindowForNativeId(event.window.windowID);
    default:
      return nullptr;
  }
}

}  // namespace

bool VideoAvailable() { return Video().available; }

void AnnounceHeadless(const char* reason) {
  static std::once_flag once;
  std::call_once(once, [reason] {
    std::fprintf(stderr, "Win32 stand-in: %s: windows are headless, nothing is shown\n", reason);
    const Settings& settings = GetSettings();
    if (settings.framesBeforeQuit == 0) {
      std::fprintf(stderr, "Win32 stand-in: the program runs until Ctrl+C; TESSAROK_FRAMES=N ends it after N frames\n");
    }
    if (settings.capturePath.empty()) {
      std::fprintf(stderr, "Win32 stand-in: TESSAROK_CAPTURE=FILE.png saves the last presented frame "
                           "(frame%%04d.png every frame)\n");
    }
  });
}

void DeliverPendingInput(MessageQueue& callerQueue) {
  const VideoSession& video = Video();
  if (video.available && video.thread == std::this_thread::get_id()) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      // A key released after focus left has no window, but the key state must see it go up.
      HWND target = TargetOf(event);
      if (target || event.type == SDL_KEYUP) TranslateEvent(target, event);
    }
  }
  for (const auto& pending : callerQueue.TakePendingEvents()) {
    if (LookUpWindow(pending.first)) TranslateEvent(pending.first, pending.second);
  }
}

void InjectEvent(HWND hwnd, const SDL_Event& event) {
  if (auto queue = QueueOfWindow(hwnd)) queue->AddPendingEvent(hwnd, event);
}

}  // namespace standin::win32
