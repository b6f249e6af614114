// GPU virtual addresses for buffers: our own allocator, with a range map back to the
// buffer so views and bindings given as addresses find their VkBuffer and offset.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace standin::d3d12 {

class Resource;

class GpuAddressSpace {
 public:
  // Addresses are never reused, so a stale address can never find a newer buffer.
  uint64_t Reserve(uint64_t size, Resource* owner);
  void Release(uint64_t base);
  // The buffer holding the address and the offset into it; null when none does.
  Resource* Find(uint64_t address, uint64_t* offset) const;

 private:
  struct Range {
    uint64_t size;
    Resource* owner;
  };
  static constexpr uint64_t kAlignment = 1ull << 16;
  mutable std::mutex mutex_;
  uint64_t next_ = 1ull << 32;
  std::map<uint64_t, Range> ranges_;
};

}  // namespace standin::d3d12
