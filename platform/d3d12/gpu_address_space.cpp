#include "gpu_address_space.h"

namespace standin::d3d12 {

uint64_t GpuAddressSpace::Reserve(uint64_t size, Resource* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t base = next_;
  uint64_t span = (size + kAlignment - 1) / kAlignment * kAlignment;
  next_ += span + kAlignment;  // a gap keeps one-past-the-end addresses out of the next buffer
  ranges_[base] = Range{size, owner};
  return base;
}

void GpuAddressSpace::Release(uint64_t base) {
  std::lock_guard<std::mutex> lock(mutex_);
  ranges_.erase(base);
}

Resource* GpuAddressSpace::Find(uint64_t address, uint64_t* offset) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto next = ranges_.upper_bound(address);
  if (next == ranges_.begin()) return nullptr;
  auto range = std::prev(next);
  uint64_t into = address - range->first;
  if (into >= range->second.size) return nullptr;
  *offset = into;
  return range->second.owner;
}

}  // namespace standin::d3d12
