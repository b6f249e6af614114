#include "unmap_observer.h"

#include <mutex>

namespace standin {
namespace {

struct Observer {
  std::mutex mutex;
  UnmapObserver observer = nullptr;
  void* context = nullptr;
};

Observer& Current() {
  static Observer current;
  return current;
}

}  // namespace

void SetUnmapObserver(UnmapObserver observer, void* context) {
  Observer& current = Current();
  std::lock_guard<std::mutex> lock(current.mutex);
  current.observer = observer;
  current.context = context;
}

// The observer runs outside the lock, so that it may set another observer itself.
void NotifyUnmap(ID3D12Resource* resource, const unsigned char* bytes, size_t size) {
  Observer& current = Current();
  UnmapObserver observer;
  void* context;
  {
    std::lock_guard<std::mutex> lock(current.mutex);
    observer = current.observer;
    context = current.context;
  }
  if (observer) observer(resource, bytes, size, context);
}

}  // namespace standin
