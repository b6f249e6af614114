#include "event.h"

#include <chrono>

namespace standin::win32 {

Event::Event(bool manualReset, bool initiallySet) : isSet_(initiallySet), manualReset_(manualReset) {}

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  isSet_ = true;
  if (manualReset_) {
    signalled_.notify_all();
  } else {
    signalled_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  isSet_ = false;
}

bool Event::Wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto isSet = [this] { return isSet_; };
  if (milliseconds == INFINITE) {
    signalled_.wait(lock, isSet);
  } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet)) {
    return false;
  }
  if (!manualReset_) isSet_ = false;
  return true;
}

}  // namespace standin::win32
