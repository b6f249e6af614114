#include "event.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace standin::win32 {
namespace {

struct Offer {
  HANDLE event;
  EventSetter* setter;
};

struct Busy {
  EventSetter* setter;
  int threads;  // inside the setter's WaitAndSet
};

// Reserved up front so that the offers of a frame's waits allocate nothing.
constexpr size_t kOfferCapacity = 64;

struct Offers {
  Offers() {
    offers.reserve(kOfferCapacity);
    busy.reserve(kOfferCapacity);
  }
  std::mutex mutex;
  std::condition_variable idle;
  std::vector<Offer> offers;
  std::vector<Busy> busy;
};

Offers& AllOffers() {
  static Offers offers;
  return offers;
}

bool IsBusy(const Offers& all, EventSetter* setter) {
  return std::any_of(all.busy.begin(), all.busy.end(), [setter](const Busy& busy) { return busy.setter == setter; });
}

void MarkBusy(Offers& all, EventSetter* setter, int change) {
  auto found =
      std::find_if(all.busy.begin(), all.busy.end(), [setter](const Busy& busy) { return busy.setter == setter; });
  if (found == all.busy.end()) {
    all.busy.push_back(Busy{setter, change});
    return;
  }
  found->threads += change;
  if (found->threads == 0) {
    all.busy.erase(found);
    all.idle.notify_all();
  }
}

// Lets the first setter that offered to set the event wait on the calling thread.
void WaitThroughSetter(Event& waited) {
  HANDLE event = &waited;
  Offers& all = AllOffers();
  EventSetter* setter = nullptr;
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    auto found = std::find_if(all.offers.begin(), all.offers.end(),
                              [event](const Offer& offer) { return offer.event == event; });
    if (found == all.offers.end()) return;
    setter = found->setter;
    MarkBusy(all, setter, 1);
  }
  setter->WaitAndSet(event, waited);
  std::lock_guard<std::mutex> lock(all.mutex);
  MarkBusy(all, setter, -1);
}

}  // namespace

void OfferToSet(HANDLE event, EventSetter* setter) {
  Offers& all = AllOffers();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.offers.push_back(Offer{event, setter});
}

void WithdrawOffer(HANDLE event, EventSetter* setter) {
  Offers& all = AllOffers();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto found = std::find_if(all.offers.begin(), all.offers.end(), [&](const Offer& offer) {
    return offer.event == event && offer.setter == setter;
  });
  if (found != all.offers.end()) all.offers.erase(found);
}

void WithdrawOffers(EventSetter* setter) {
  Offers& all = AllOffers();
  std::unique_lock<std::mutex> lock(all.mutex);
  all.offers.erase(std::remove_if(all.offers.begin(), all.offers.end(),
                                  [setter](const Offer& offer) { return offer.setter == setter; }),
                   all.offers.end());
  all.idle.wait(lock, [&] { return !IsBusy(all, setter); });
}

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

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isSet_;
}

bool Event::Wait(DWORD milliseconds) {
  if (milliseconds == INFINITE && !IsSet()) WaitThroughSetter(*this);
  return WaitForSet(milliseconds);
}

bool Event::WaitForSet(DWORD milliseconds) {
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
