// Counts the C++ allocations of the test binary (its global operator new is replaced).
#pragma once

#include <cstdlib>
#include <cstring>

namespace d3d12test {

void StartCountingAllocations();
// Allocations since the start.
long StopCountingAllocations();

inline bool ValidationLayerOn() {
  const char* value = std::getenv("TESSAROK_VULKAN_VALIDATION");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace d3d12test
