/*
 * Turns a uniform block of a SPIR-V module into push constants and measures how many bytes a block
 * spans. MoveToPushConstants first has RetypeDerivedPointers check the uses of the variable and
 * retype its access chains, then shifts the member offsets and declares the variable anew under
 * its old id. BlockSize walks the struct through StructSize and TypeSize, which call each other
 * for nested members. It works from the member offsets, so after a move its result includes the
 * shift.
 */
#include "spirv_push_constants.h"

#include <algorithm>
#include <map>
#include <set>

namespace standin::d3d12 {
namespace {

// It also survives being added to an offset in StructSize: the sum stays at or above this value,
// so one unknown member makes the whole block unknown.
constexpr uint64_t kUnknownSize = 1ull << 32;  // larger than any root-constants parameter

uint32_t MemberDecoration(const SpirvModule& module, uint32_t structure, uint32_t member, spv::Decoration decoration,
                          uint32_t fallback) {
  for (const SpirvInstruction& instruction : module.Instructions()) {
    if (instruction.opcode == spv::OpMemberDecorate && instruction.Operand(0) == structure &&
        instruction.Operand(1) == member && instruction.Operand(2) == static_cast<uint32_t>(decoration)) {
      // Decorations without a value, such as RowMajor, give 1, so that MemberHas can tell them
      // from its fallback of 0.
      return instruction.operands.size() > 3 ? instruction.Operand(3) : 1;
    }
  }
  return fallback;
}

bool MemberHas(const SpirvModule& module, uint32_t structure, uint32_t member, spv::Decoration decoration) {
  return MemberDecoration(module, structure, member, decoration, 0) != 0;
}

uint64_t TypeSize(const SpirvModule& module, uint32_t type, uint32_t matrixStride, bool rowMajor, int depth);

uint64_t StructSize(const SpirvModule& module, const SpirvInstruction& structure, int depth) {
  uint32_t id = structure.Operand(0);
  uint64_t end = 0;
  // Operand 0 is the struct's own id, so the type of member n is operand n + 1.
  for (uint32_t member = 0; member + 1 < structure.operands.size(); member++) {
    uint32_t offset = MemberDecoration(module, id, member, spv::DecorationOffset, 0);
    uint32_t stride = MemberDecoration(module, id, member, spv::DecorationMatrixStride, 16);
    bool rowMajor = MemberHas(module, id, member, spv::DecorationRowMajor);
    // The size is the furthest end of any member, whatever their order: a float4 at offset 0 and a
    // float at 16 give max(16, 16 + 4) = 20. Padding after the last member is not counted.
    end = std::max(end, offset + TypeSize(module, structure.Operand(member + 1), stride, rowMajor, depth + 1));
  }
  return end;
}

uint64_t TypeSize(const SpirvModule& module, uint32_t type, uint32_t matrixStride, bool rowMajor, int depth) {
  const SpirvInstruction* definition = module.Definition(type);
  // The depth limit ends the recursion for types that contain themselves, which Parse does not
  // rule out.
  if (!definition || depth > 16) return kUnknownSize;
  switch (definition->opcode) {
    case spv::OpTypeInt:
    case spv::OpTypeFloat: return definition->Operand(1) / 8;
    case spv::OpTypeVector: return definition->Operand(2) * TypeSize(module, definition->Operand(1), 0, false, depth + 1);
    case spv::OpTypeMatrix: {
      const SpirvInstruction* column = module.Definition(definition->Operand(1));
      uint32_t rows = column ? column->Operand(2) : 4;
      // The stride separates columns, or rows when the matrix is row-major. Four columns of three
      // rows with a stride of 16 take 64 bytes by column and 48 by row.
      return uint64_t(rowMajor ? rows : definition->Operand(2)) * matrixStride;
    }
    case spv::OpTypeArray: {
      const SpirvInstruction* length = module.Definition(definition->Operand(2));
      uint32_t stride = module.Decoration(type, spv::DecorationArrayStride, 16);
      // Only a plain OpConstant length has a value that can be read here; a specialization
      // constant leaves the size unknown. The last element counts with its full stride.
      return length && length->opcode == spv::OpConstant ? uint64_t(length->Operand(2)) * stride : kUnknownSize;
    }
    case spv::OpTypeStruct: return StructSize(module, *definition, depth);
    default: return kUnknownSize;
  }
}

// The uniform block's struct type id, or 0.
uint32_t BlockType(const SpirvModule& module, uint32_t variable) {
  // Goes from the variable to its pointer type (operand 0) and on to the pointee (operand 2 of
  // OpTypePointer).
  const SpirvInstruction* definition = module.Definition(variable);
  const SpirvInstruction* pointer = definition ? module.Definition(definition->Operand(0)) : nullptr;
  const SpirvInstruction* structure = pointer ? module.Definition(pointer->Operand(2)) : nullptr;
  return structure && structure->opcode == spv::OpTypeStruct ? structure->Operand(0) : 0;
}

bool IsAccessChain(spv::Op opcode) { return opcode == spv::OpAccessChain || opcode == spv::OpInBoundsAccessChain; }

// Pointers into the block (the variable and access chains on it), each mapped to the
// push-constant pointer type it takes. False for a use other than a load or a chain.
bool RetypeDerivedPointers(SpirvModule& module, uint32_t variable) {
  std::map<uint32_t, uint32_t> pointee;  // derived pointer id -> pointee type
  std::set<uint32_t> derived = {variable};
  const std::vector<SpirvInstruction>& instructions = module.Instructions();
  // Starting at the first function leaves out names, decorations and the entry point's interface
  // list, which mention the variable without using it as a pointer.
  for (size_t i = module.FirstFunction(); i < instructions.size(); i++) {
    const SpirvInstruction& instruction = instructions[i];
    bool names = std::any_of(instruction.operands.begin(), instruction.operands.end(),
                             [&](uint32_t operand) { return derived.count(operand) != 0; });
    if (!names) continue;
    if (IsAccessChain(instruction.opcode) && derived.count(instruction.Operand(2))) {
      const SpirvInstruction* type = module.Definition(instruction.Operand(0));
      if (!type) return false;
      // A chain's result is a pointer into the block too, so later chains and loads on it are
      // recognised in the same pass.
      derived.insert(instruction.Operand(1));
      pointee[instruction.Operand(1)] = type->Operand(2);
    } else if (instruction.opcode != spv::OpLoad || !derived.count(instruction.Operand(2))) {
      // Any other use, such as passing the pointer to a function, ends the attempt. Nothing has
      // been changed up to here, so the module is still as it was.
      return false;
    }
  }
  std::map<uint32_t, uint32_t> pushPointer;  // result id -> new pointer type
  // The types are made before the chains are rewritten, because PointerType may insert a global
  // and shift the functions. The second pass therefore finds its chains by result id, not by
  // remembered index.
  for (const auto& [id, type] : pointee) pushPointer[id] = module.PointerType(spv::StorageClassPushConstant, type);
  for (size_t i = module.FirstFunction(); i < module.Instructions().size(); i++) {
    SpirvInstruction& instruction = module.Instructions()[i];
    if (IsAccessChain(instruction.opcode) && pushPointer.count(instruction.Operand(1))) {
      instruction.operands[0] = pushPointer[instruction.Operand(1)];
    }
  }
  return true;
}

}  // namespace

uint64_t BlockSize(const SpirvModule& module, uint32_t variable) {
  const SpirvInstruction* structure = module.Definition(BlockType(module, variable));
  return structure ? StructSize(module, *structure, 0) : kUnknownSize;
}

bool MoveToPushConstants(SpirvModule& module, uint32_t variable, uint32_t byteOffset, std::string* error) {
  uint32_t block = BlockType(module, variable);
  // When this fails the module is unchanged and error, which must not be null, holds the reason.
  if (!block || !RetypeDerivedPointers(module, variable)) {
    *error = "its cbuffer is used in a way the stand-in cannot turn into push constants";
    return false;
  }
  uint32_t pointer = module.PointerType(spv::StorageClassPushConstant, block);
  std::vector<SpirvInstruction>& instructions = module.Instructions();
  for (SpirvInstruction& instruction : instructions) {
    if (instruction.opcode == spv::OpMemberDecorate && instruction.Operand(0) == block &&
        instruction.Operand(2) == spv::DecorationOffset) {
      // Moves the block to its place in the push-constant space: with byteOffset 16, members at 0
      // and 16 go to 16 and 32. Offsets inside nested structs are relative to their member and
      // stay as they are.
      instruction.operands[3] += byteOffset;
    }
  }
  // The variable is declared again after its new pointer type, without set and binding.
  auto replaced = [&](const SpirvInstruction& instruction) {
    bool declaration = instruction.opcode == spv::OpVariable && instruction.Operand(1) == variable;
    bool descriptor = instruction.opcode == spv::OpDecorate && instruction.Operand(0) == variable &&
                      (instruction.Operand(1) == spv::DecorationDescriptorSet ||
                       instruction.Operand(1) == spv::DecorationBinding);
    return declaration || descriptor;
  };
  // This leaves the definition table out of date until InsertGlobal below rebuilds it, so
  // Definition must not be called in between.
  instructions.erase(std::remove_if(instructions.begin(), instructions.end(), replaced), instructions.end());
  SpirvInstruction declaration;
  declaration.opcode = spv::OpVariable;
  // Keeping the old id means that loads, access chains and the entry point's interface still refer
  // to the right variable.
  declaration.operands = {pointer, variable, static_cast<uint32_t>(spv::StorageClassPushConstant)};
  module.InsertGlobal(std::move(declaration));
  return true;
}

}  // namespace standin::d3d12
