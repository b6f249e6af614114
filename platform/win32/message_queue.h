// The message queue of one thread: posted messages in order, the quit flag that
// PostQuitMessage raises, and SDL events waiting to become messages. Any thread may post;
// only the owning thread takes.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <SDL.h>
#include <windows.h>

namespace standin::win32 {

// The PeekMessageA window filter that asks for the thread's own messages (hwnd NULL) only.
inline const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// What PeekMessageA asks for.
struct MessageFilter {
  HWND hwnd;  // NULL: every message of the thread, or kThreadMessagesOnly, or one window
  UINT first;
  UINT last;  // first == last == 0: every message number
};

class MessageQueue {
 public:
  void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void PostQuit(int exitCode);
  // The first posted message that passes the filter; WM_QUIT only once no posted message
  // passes it, as on the platform.
  bool Take(const MessageFilter& filter, bool remove, MSG* out);
  // A destroyed window's messages leave with it.
  void Purge(HWND hwnd);

  void AddPendingEvent(HWND hwnd, const SDL_Event& event);
  std::vector<std::pair<HWND, SDL_Event>> TakePendingEvents();

 private:
  std::mutex mutex_;
  std::deque<MSG> posted_;
  bool quitPosted_ = false;
  int exitCode_ = 0;
  std::vector<std::pair<HWND, SDL_Event>> pendingEvents_;
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentThreadQueue();

}  // namespace standin::win32
