#include "window_registry.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "common/validation.h"

namespace standin::win32 {
namespace {

struct WindowTable {
  std::mutex mutex;
  std::map<HWND, std::unique_ptr<Window>> byHandle;
  std::vector<HWND> shown;  // the front window last
};

void ForgetShown(WindowTable& table, HWND hwnd) {
  table.shown.erase(std::remove(table.shown.begin(), table.shown.end(), hwnd), table.shown.end());
}

WindowTable& Windows() {
  static WindowTable table;
  return table;
}

Window* FindLocked(WindowTable& table, HWND hwnd) {
  auto found = table.byHandle.find(hwnd);
  return found == table.byHandle.end() ? nullptr : found->second.get();
}

}  // namespace

HWND AddWindow(std::unique_ptr<Window> window) {
  HWND hwnd = reinterpret_cast<HWND>(window.get());
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.byHandle.emplace(hwnd, std::move(window));
  return hwnd;
}

std::unique_ptr<Window> RemoveWindow(HWND hwnd) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.byHandle.find(hwnd);
  if (found == table.byHandle.end()) return nullptr;
  std::unique_ptr<Window> window = std::move(found->second);
  table.byHandle.erase(found);
  ForgetShown(table, hwnd);
  return window;
}

Window* LookUpWindow(HWND hwnd) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  return FindLocked(table, hwnd);
}

HWND WindowForNativeId(Uint32 nativeId) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& entry : table.byHandle) {
    if (entry.second->Native() && entry.second->NativeId() == nativeId) return entry.first;
  }
  return nullptr;
}

bool HasWindowsOfClass(const std::string& className) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& entry : table.byHandle) {
    if (strcasecmp(entry.second->ClassName().c_str(), className.c_str()) == 0) return true;
  }
  return false;
}

void NoteShown(HWND hwnd, bool shown) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  ForgetShown(table, hwnd);
  if (shown && FindLocked(table, hwnd)) table.shown.push_back(hwnd);
}

HWND FrontWindow() {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.shown.empty() ? nullptr : table.shown.back();
}

std::shared_ptr<MessageQueue> QueueOfWindow(HWND hwnd) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  Window* window = FindLocked(table, hwnd);
  return window ? window->Queue() : nullptr;
}

SDL_Window* NativeOfWindow(HWND hwnd) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  Window* window = FindLocked(table, hwnd);
  return window ? window->Native() : nullptr;
}

Window* WindowOrReport(HWND hwnd, const char* call) {
  Window* window = LookUpWindow(hwnd);
  if (!window) ReportError("Win32", call, "invalid-window-handle", "%p is not a window", static_cast<void*>(hwnd));
  return window;
}

}  // namespace standin::win32
