// Counts the C++ allocations of the test binary (its global operator new is replaced),
// leaving out those of the Vulkan validation layer.
#pragma once

namespace d3d12test {

void StartCountingAllocations();
// Allocations since the start.
long StopCountingAllocations();

}  // namespace d3d12test
