#include "reload_on_save.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/compile_sources.h"
#include "common/settings.h"
#include "introspection.h"
#include "window_registry.h"

namespace standin::win32 {
namespace {

using Clock = std::chrono::steady_clock;

// An editor's save is several writes (or a truncation, a write and a rename) close together:
// the press waits until none has come for this long.
constexpr auto kSettleTime = std::chrono::milliseconds(100);

// Directories are watched, not files: a save that renames a new file over the old one, or
// deletes and recreates it, replaces the file a watch on it would follow. Reads make no events.
constexpr uint32_t kChangeEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file a path leads to through its links, or "" when there is none.
std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// File name in a directory -> the name the compile gave it.
using WatchedNames = std::map<std::string, std::string>;

// The keyboard's own path: SDL's key events for the window, which the window thread's next
// PeekMessageA turns into WM_KEYDOWN, WM_KEYUP and the key state GetAsyncKeyState reads.
void PressF5(HWND target) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = SDL_SCANCODE_F5;
    event.key.keysym.sym = SDLK_F5;
    InjectEvent(target, event);
  }
}

std::string Describe(const std::set<std::string>& changed) {
  if (changed.empty()) return "a watched file";
  std::string text = *changed.begin();
  if (changed.size() > 1) text += " and " + std::to_string(changed.size() - 1) + " more";
  return text;
}

class SourceWatcher {
 public:
  SourceWatcher() : owner_(getpid()) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || wake_ < 0) {
      std::fprintf(stderr, "Win32 stand-in: reload on save is off: %s\n", std::strerror(errno));
      return;
    }
    thread_ = std::make_unique<std::thread>([this] { Run(); });
  }

  ~SourceWatcher() {
    SetCompileSourcesListener(nullptr);  // compiles in later exit code must not reach it
    if (thread_ && getpid() != owner_) {
      thread_.release();  // a forked copy of the program has no watching thread to stop
    } else if (thread_) {
      stopping_ = true;
      uint64_t one = 1;
      if (write(wake_, &one, sizeof(one)) == sizeof(one)) thread_->join();
      else thread_.release();
    }
    if (inotify_ >= 0) close(inotify_);
    if (wake_ >= 0) close(wake_);
  }

  SourceWatcher(const SourceWatcher&) = delete;
  SourceWatcher& operator=(const SourceWatcher&) = delete;

  // Watches the directories of the files the compiles depend on now. It runs on the compiling
  // thread before the compile returns, so a save right after the load is seen.
  void Update() {
    if (!thread_) return;
    std::map<std::string, WatchedNames> byDirectory;
    for (const CompileSource& source : CompileSources()) {
      byDirectory[DirectoryOf(source.path)][BaseNameOf(source.path)] = source.name;
      // An effect that is a link to a file elsewhere is saved there.
      std::string target = ResolvedPath(source.path);
      if (!target.empty()) byDirectory[DirectoryOf(target)][BaseNameOf(target)] = source.name;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<int, WatchedNames> watched;
    for (const auto& [directory, names] : byDirectory) {
      // Two spellings of one directory share its watch.
      int watch = inotify_add_watch(inotify_, directory.c_str(), kChangeEvents | IN_ONLYDIR);
      if (watch < 0) {
        ReportUnwatchable(directory);
        continue;
      }
      watched[watch].insert(names.begin(), names.end());
    }
    for (const auto& [watch, names] : namesByWatch_) {
      if (!watched.count(watch)) inotify_rm_watch(inotify_, watch);
    }
    namesByWatch_ = std::move(watched);
  }

 private:
  void ReportUnwatchable(const std::string& directory) {
    if (!unwatchable_.insert(directory).second) return;
    std::fprintf(stderr, "Win32 stand-in: reload on save cannot watch %s: %s\n", directory.c_str(),
                 std::strerror(errno));
  }

  void Run() {
    bool pending = false;
    Clock::time_point deadline;
    std::set<std::string> changed;
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopping_) {
      int timeout = -1;
      if (pending) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = left > 0 ? static_cast<int>(left) : 0;
      }
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
        std::fprintf(stderr, "Win32 stand-in: reload on save stops: %s\n", std::strerror(errno));
        return;
      }
      if (fds[1].revents & POLLIN) {
        uint64_t count;
        while (read(wake_, &count, sizeof(count)) > 0) {
        }
      }
      if ((fds[0].revents & POLLIN) && ReadChanges(&changed)) {
        pending = true;
        deadline = Clock::now() + kSettleTime;
      }
      if (pending && Clock::now() >= deadline && !stopping_) {
        Press(changed);
        pending = false;
        changed.clear();
      }
    }
  }

  // Adds the watched files the pending events name; true when there was one (or events were lost).
  bool ReadChanges(std::set<std::string>* changed) {
    alignas(inotify_event) char buffer[16384];
    bool any = false;
    ssize_t length;
    while ((length = read(inotify_, buffer, sizeof(buffer))) > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          any = true;
          continue;
        }
        auto watch = namesByWatch_.find(event->wd);
        if (watch == namesByWatch_.end()) continue;
        if (event->mask & IN_IGNORED) {
          namesByWatch_.erase(watch);  // the directory is gone
          continue;
        }
        if (event->len == 0) continue;
        auto name = watch->second.find(event->name);
        if (name == watch->second.end()) continue;
        changed->insert(name->second);
        any = true;
      }
    }
    return any;
  }

  void Press(const std::set<std::string>& changed) {
    HWND target = FrontWindow();
    if (!target) return;  // no window to have the key
    std::fprintf(stderr, "Win32 stand-in: reload on save: %s changed, F5 pressed\n", Describe(changed).c_str());
    PressF5(target);
  }

  const pid_t owner_;
  int inotify_ = -1;
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<int, WatchedNames> namesByWatch_;
  std::set<std::string> unwatchable_;
  std::unique_ptr<std::thread> thread_;
};

// Made at the first compile that names its files, after the device (and its compile server,
// which must not inherit the watch) exists; stopped at exit.
SourceWatcher& Watcher() {
  static SourceWatcher watcher;
  return watcher;
}

void ListenToCompiles() {
  try {
    SetCompileSourcesListener([] {
      try {
        Watcher().Update();
      } catch (const std::exception& error) {  // a compile goes on without the watch
        std::fprintf(stderr, "Win32 stand-in: reload on save cannot watch: %s\n", error.what());
      }
    });
  } catch (const std::exception& error) {  // the window is shown all the same
    std::fprintf(stderr, "Win32 stand-in: reload on save is off: %s\n", error.what());
  }
}

}  // namespace

void StartReloadOnSave() {
  if (!GetSettings().watch) return;
  static std::once_flag once;
  std::call_once(once, [] {
    std::fprintf(stderr, "Win32 stand-in: reload on save (TESSAROK_WATCH=1): a save of a file the effects' "
                         "compiles read or looked for presses F5\n");
    ListenToCompiles();
  });
}

}  // namespace standin::win32
