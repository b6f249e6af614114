#include "message_queue.h"

#include <algorithm>
#include <chrono>

namespace standin::win32 {
namespace {

DWORD MillisecondsSinceStart() {
  static const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool PassesWindow(const MessageFilter& filter, HWND hwnd) {
  if (filter.hwnd == nullptr) return true;
  if (filter.hwnd == kThreadMessagesOnly) return hwnd == nullptr;
  return filter.hwnd == hwnd;
}

bool PassesRange(const MessageFilter& filter, UINT message) {
  if (filter.first == 0 && filter.last == 0) return true;
  return message >= filter.first && message <= filter.last;
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = MillisecondsSinceStart();
  return msg;
}

}  // namespace

void MessageQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg = MakeMessage(hwnd, message, wParam, lParam);
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back(msg);
}

void MessageQueue::PostQuit(int exitCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  quitPosted_ = true;
  exitCode_ = exitCode;
}

bool MessageQueue::Take(const MessageFilter& filter, bool remove, MSG* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::find_if(posted_.begin(), posted_.end(), [&](const MSG& msg) {
    return PassesWindow(filter, msg.hwnd) && PassesRange(filter, msg.message);
  });
  if (found != posted_.end()) {
    *out = *found;
    if (remove) posted_.erase(found);
    return true;
  }
  // WM_QUIT belongs to no window, so a window filter never receives it.
  bool quitWanted = filter.hwnd == nullptr || filter.hwnd == kThreadMessagesOnly;
  if (quitPosted_ && quitWanted && PassesRange(filter, WM_QUIT)) {
    *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode_), 0);
    if (remove) quitPosted_ = false;
    return true;
  }
  return false;
}

void MessageQueue::Purge(HWND hwnd) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.erase(std::remove_if(posted_.begin(), posted_.end(), [hwnd](const MSG& msg) { return msg.hwnd == hwnd; }),
                posted_.end());
  pendingEvents_.erase(std::remove_if(pendingEvents_.begin(), pendingEvents_.end(),
                                      [hwnd](const auto& pending) { return pending.first == hwnd; }),
                       pendingEvents_.end());
}

void MessageQueue::AddPendingEvent(HWND hwnd, const SDL_Event& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  pendingEvents_.emplace_back(hwnd, event);
}

std::vector<std::pair<HWND, SDL_Event>> MessageQueue::TakePendingEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<HWND, SDL_Event>> taken;
  taken.swap(pendingEvents_);
  return taken;
}

std::shared_ptr<MessageQueue> CurrentThreadQueue() {
  thread_local const std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  return queue;
}

}  // namespace standin::win32
