// A window: what its HWND points at. It owns its SDL window (none when headless) and
// belongs to the thread that created it, whose queue receives its messages.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <SDL.h>
#include <windows.h>

#include "common/live_objects.h"
#include "message_queue.h"

namespace standin::win32 {

struct WindowPlacement {
  RECT outer;  // screen coordinates of the whole window, frame included
  RECT client;  // screen coordinates of the client area
};

class Window {
 public:
  Window(std::string className, WNDPROC procedure, std::string title, WindowPlacement placement,
         std::shared_ptr<MessageQueue> queue);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the on-screen window; false (and headless) when SDL refuses.
  bool CreateNative();
  void SetVisible(bool visible);
  bool IsVisible() const { return visible_; }

  const std::string& ClassName() const { return className_; }
  WNDPROC Procedure() const { return procedure_; }
  const std::string& Title() const { return title_; }
  const WindowPlacement& Placement() const { return placement_; }
  LONG ClientWidth() const { return placement_.client.right - placement_.client.left; }
  LONG ClientHeight() const { return placement_.client.bottom - placement_.client.top; }
  const std::shared_ptr<MessageQueue>& Queue() const { return queue_; }
  bool IsOwnedByCallingThread() const { return owner_ == std::this_thread::get_id(); }
  SDL_Window* Native() const { return native_; }
  Uint32 NativeId() const { return nativeId_; }

  bool IsBeingDestroyed() const { return beingDestroyed_; }
  void MarkBeingDestroyed() { beingDestroyed_ = true; }

 private:
  std::string className_;
  WNDPROC procedure_;
  std::string title_;
  WindowPlacement placement_;
  std::shared_ptr<MessageQueue> queue_;
  std::thread::id owner_;
  SDL_Window* native_ = nullptr;
  Uint32 nativeId_ = 0;
  bool visible_ = false;
  bool beingDestroyed_ = false;
  LiveObject<ObjectKind::Window> live_;
};

}  // namespace standin::win32
