#include "live_objects.h"

#include <atomic>

namespace standin {
namespace {

std::atomic<int> liveCounts[static_cast<int>(ObjectKind::Count)];

}  // namespace

void CountCreated(ObjectKind kind) { liveCounts[static_cast<int>(kind)]++; }
void CountDestroyed(ObjectKind kind) { liveCounts[static_cast<int>(kind)]--; }

int LiveObjects(ObjectKind kind) { return liveCounts[static_cast<int>(kind)].load(); }

int LiveObjectsTotal() {
  int total = 0;
  for (auto& count : liveCounts) total += count.load();
  return total;
}

const char* ObjectKindName(ObjectKind kind) {
  static const char* const names[] = {"Device",       "CommandQueue",  "CommandAllocator", "CommandList",
                                      "Fence",        "DescriptorHeap", "Resource",        "RootSignature",
                                      "PipelineState", "Factory",      "SwapChain",        "Blob",
                                      "Window",       "Event"};
  static_assert(sizeof(names) / sizeof(names[0]) == static_cast<int>(ObjectKind::Count), "one name per kind");
  return names[static_cast<int>(kind)];
}

}  // namespace standin
