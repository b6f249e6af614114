#include "window.h"

#include <algorithm>
#include <utility>

namespace standin::win32 {

Window::Window(std::string className, WNDPROC procedure, std::string title, WindowPlacement placement,
               std::shared_ptr<MessageQueue> queue)
    : className_(std::move(className)),
      procedure_(procedure),
      title_(std::move(title)),
      placement_(placement),
      queue_(std::move(queue)),
      owner_(std::this_thread::get_id()) {}

Window::~Window() {
  if (native_) SDL_DestroyWindow(native_);
}

bool Window::CreateNative() {
  // SDL cannot make an empty window; a zero-sized client area still gets one pixel.
  int width = std::max<LONG>(1, ClientWidth());
  int height = std::max<LONG>(1, ClientHeight());
  native_ = SDL_CreateWindow(title_.c_str(), placement_.client.left, placement_.client.top, width, height,
                             SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
  if (!native_) return false;
  nativeId_ = SDL_GetWindowID(native_);
  return true;
}

void Window::SetVisible(bool visible) {
  bool wasVisible = visible_;
  visible_ = visible;
  if (native_ && visible != wasVisible) {
    if (visible) {
      SDL_ShowWindow(native_);
    } else {
      SDL_HideWindow(native_);
    }
  }
}

}  // namespace standin::win32
