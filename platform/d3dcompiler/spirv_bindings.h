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

// Calls visit(first word index, word count, opcode) for each instruction after the header,
// up to the first one that does not fit.
template <class Visit>
void ForEachInstruction(const std::vector<uint32_t>& spirv, Visit visit) {
  constexpr size_t kHeaderWords = 5;
  size_t at = kHeaderWords;
  while (at < spirv.size()) {
    uint32_t words = spirv[at] >> 16;
    if (words == 0 || at + words > spirv.size()) return;
    visit(at, words, spirv[at] & 0xffff);
    at += words;
  }
}

bool HasEntryPoint(const std::vector<uint32_t>& spirv);

void MoveBindingsToCanonical(std::vector<uint32_t>* spirv);

}  // namespace standin::d3dcompiler
