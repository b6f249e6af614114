// Resource bindings of compiled SPIR-V. glslang keeps a binding below 65536, so at
// compile time each register class gets a band of kCompileBandWidth bindings (register
// r of class c at c * kCompileBandWidth + r); afterwards every binding is moved to its
// canonical value (common/register_binding.h).
#pragma once

#include <common/register_binding.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin::d3dcompiler {

constexpr uint32_t kCompileBandWidth = 16384;

constexpr uint32_t CompileBindingBase(RegisterClass registerClass) {
  return static_cast<uint32_t>(registerClass) * kCompileBandWidth;
}

bool HasEntryPoint(const std::vector<uint32_t>& spirv);

void MoveBindingsToCanonical(std::vector<uint32_t>* spirv);

}  // namespace standin::d3dcompiler
