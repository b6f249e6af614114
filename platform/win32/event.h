// A kernel event object: the HANDLE of CreateEventExA points at one. Safe to set,
// reset and wait on from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include <windows.h>

#include "common/live_objects.h"

namespace standin::win32 {

// Something that sets an event later (a fence reaching a value) and can do its waiting on
// the thread that waits for the event: that thread then wakes once, where a wait through
// the setter's own thread costs two wake-ups in a row.
class Event;
class EventSetter {
 public:
  // Returns once the event is set (by the setter or anyone else), or at once when the
  // setter has nothing to set it for.
  virtual void WaitAndSet(HANDLE handle, const Event& event) = 0;

 protected:
  ~EventSetter() = default;
};

// A setter's offer stands until it is withdrawn; withdrawing returns once no thread is
// inside the setter's WaitAndSet any more.
void OfferToSet(HANDLE event, EventSetter* setter);
void WithdrawOffer(HANDLE event, EventSetter* setter);
void WithdrawOffers(EventSetter* setter);

class Event {
 public:
  Event(bool manualReset, bool initiallySet);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event was signalled within the time (INFINITE waits for ever); an
  // auto-reset event is reset again by the wait it releases.
  bool Wait(DWORD milliseconds);

 private:
  bool WaitForSet(DWORD milliseconds);

  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  bool isSet_;
  const bool manualReset_;
  LiveObject<ObjectKind::Event> live_;
};

}  // namespace standin::win32
