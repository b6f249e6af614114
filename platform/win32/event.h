// A kernel event object: the HANDLE of CreateEventExA points at one. Safe to set,
// reset and wait on from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include <windows.h>

#include "common/live_objects.h"

namespace standin::win32 {

class Event {
 public:
  Event(bool manualReset, bool initiallySet);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within the time (INFINITE waits for ever); an
  // auto-reset event is reset again by the wait it releases.
  bool Wait(DWORD milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool isSet_;
  const bool manualReset_;
  LiveObject<ObjectKind::Event> live_;
};

}  // namespace standin::win32
