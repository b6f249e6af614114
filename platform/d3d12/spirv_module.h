// A SPIR-V module held as a list of instructions, so pipeline creation can read the
// compiler's decorations and rewrite them (bindings, locations, the FragCoord fix).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifndef SPV_ENABLE_UTILITY_CODE
#define SPV_ENABLE_UTILITY_CODE  // HasResultAndType
#endif
#include <spirv/unified1/spirv.hpp>

namespace standin::d3d12 {

struct SpirvInstruction {
  spv::Op opcode = spv::OpNop;
  std::vector<uint32_t> operands;  // the words after the opcode word

  uint32_t Operand(size_t index) const { return index < operands.size() ? operands[index] : 0; }
  // The literal string that starts at operand index (nul-terminated, word-padded).
  std::string String(size_t index) const;
};

class SpirvModule {
 public:
  // False for words that are not a structurally sound module (header, instruction lengths).
  static bool Parse(const std::vector<uint32_t>& words, SpirvModule* module);
  std::vector<uint32_t> Words() const;

  std::vector<SpirvInstruction>& Instructions() { return instructions_; }
  const std::vector<SpirvInstruction>& Instructions() const { return instructions_; }

  uint32_t Version() const { return header_[1]; }
  uint32_t NewId() { return bound_++; }

  // The instruction whose result id is id, or null. Valid until the list changes.
  const SpirvInstruction* Definition(uint32_t id) const;
  void Reindex();

  // The first entry point, or null.
  const SpirvInstruction* EntryPoint() const;
  // Index in Instructions() of the first function definition (end of the global section).
  size_t FirstFunction() const;

  // Decoration value of id (OpDecorate id decoration value), or fallback.
  bool HasDecoration(uint32_t id, spv::Decoration decoration) const;
  uint32_t Decoration(uint32_t id, spv::Decoration decoration, uint32_t fallback) const;
  // Sets the decoration's value, adding the decoration when absent.
  void SetDecoration(uint32_t id, spv::Decoration decoration, uint32_t value);
  // The hlsl_functionality1 UserSemantic string of id, or "".
  std::string UserSemantic(uint32_t id) const;

  // Types and constants, found or appended at the end of the global section.
  uint32_t PointerType(spv::StorageClass storage, uint32_t pointee);
  uint32_t FloatConstant(uint32_t floatType, float value);

  void InsertGlobal(SpirvInstruction instruction);

 private:
  uint32_t header_[4] = {};  // magic, version, generator, schema
  uint32_t bound_ = 0;
  std::vector<SpirvInstruction> instructions_;
  std::vector<int32_t> definitions_;  // result id -> instruction index, -1 when none
};

// Result type and result id positions of an instruction (-1 when it has none).
int ResultIdIndex(const SpirvInstruction& instruction);

}  // namespace standin::d3d12
