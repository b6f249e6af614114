#include "spirv_bindings.h"

namespace standin::d3dcompiler {
namespace {

constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kDecorationBinding = 33;

}  // namespace

bool HasEntryPoint(const std::vector<uint32_t>& spirv) {
  bool found = false;
  ForEachInstruction(spirv, [&](size_t, uint32_t, uint32_t opcode) { found = found || opcode == kOpEntryPoint; });
  return found;
}

void MoveBindingsToCanonical(std::vector<uint32_t>* spirv) {
  ForEachInstruction(*spirv, [&](size_t at, uint32_t words, uint32_t opcode) {
    if (opcode != kOpDecorate || words < 4 || (*spirv)[at + 2] != kDecorationBinding) return;
    uint32_t& binding = (*spirv)[at + 3];
    auto registerClass = static_cast<RegisterClass>(binding / kCompileBandWidth);
    binding = CanonicalBinding(registerClass, binding % kCompileBandWidth);
  });
}

}  // namespace standin::d3dcompiler
