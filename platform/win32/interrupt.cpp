#include "interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace standin::win32 {
namespace {

// Long enough for any shutdown, short enough that a program stuck before its loop (or in
// it) still ends when told to.
constexpr unsigned kGraceSeconds = 10;
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};

// Written by the handlers, which may only touch lock-free atomics and call
// async-signal-safe functions.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> quitPosted{false};
bool caught[NSIG] = {};
bool graceArmed = false;
char graceMessage[128];
int graceMessageLength = 0;

std::mutex quitQueueMutex;
std::shared_ptr<MessageQueue> quitQueue;

// Only over the default action: a signal the program was started with ignored, or one
// that another part of the process handles, is left as it is.
bool Install(int signal, void (*handler)(int)) {
  struct sigaction current = {};
  if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return false;
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;  // the libraries beneath do not all retry an interrupted call
  sigemptyset(&action.sa_mask);
  return sigaction(signal, &action, nullptr) == 0;
}

void RestoreDefault(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void OnQuitSignal(int signal) {
  int none = 0;
  caughtSignal.compare_exchange_strong(none, signal);
  for (int quitSignal : kQuitSignals) {
    if (caught[quitSignal]) RestoreDefault(quitSignal);
  }
  if (graceArmed) alarm(kGraceSeconds);
}

// The process ends by the signal that asked it to, as it would have without the handler.
void OnGraceOver(int) {
  ssize_t written = write(STDERR_FILENO, graceMessage, graceMessageLength);
  (void)written;
  int signal = caughtSignal.load();
  RestoreDefault(signal);
  raise(signal);
}

}  // namespace

void CatchQuitSignals(const std::shared_ptr<MessageQueue>& firstWindowQueue) {
  static std::once_flag once;
  std::call_once(once, [&firstWindowQueue] {
    {
      std::lock_guard<std::mutex> lock(quitQueueMutex);
      quitQueue = firstWindowQueue;
    }
    graceMessageLength = std::snprintf(graceMessage, sizeof graceMessage,
                                       "Win32 stand-in: the program did not end within %u s of the signal; ending it\n",
                                       kGraceSeconds);
    graceArmed = Install(SIGALRM, OnGraceOver);
    for (int signal : kQuitSignals) caught[signal] = Install(signal, OnQuitSignal);
  });
}

void DeliverQuitSignal() {
  if (caughtSignal.load() == 0 || quitPosted.exchange(true)) return;
  std::lock_guard<std::mutex> lock(quitQueueMutex);
  if (quitQueue) quitQueue->PostQuit(0);
}

}  // namespace standin::win32
