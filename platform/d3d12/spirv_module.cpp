/*
 * Turns SPIR-V words into an editable list of instructions and back. Parse splits the words and
 * builds definitions_, a table from result id to list index that Definition reads, and Words
 * writes header and list out again. Inserting an instruction shifts those indices, so the methods
 * here that insert end in Reindex. Code that adds, removes or moves instructions through
 * Instructions() must do the same before it next calls Definition.
 */
#include "spirv_module.h"

#include <algorithm>
#include <cstring>

namespace standin::d3d12 {
namespace {

constexpr uint32_t kHeaderWords = 5;
// Reindex allocates one int32_t per id below the bound, so this limit keeps a corrupt header from
// asking for more than 16 MiB.
constexpr uint32_t kMaxBound = 1u << 22;  // far above anything the compiler emits

SpirvInstruction Make(spv::Op opcode, std::vector<uint32_t> operands) {
  SpirvInstruction instruction;
  instruction.opcode = opcode;
  instruction.operands = std::move(operands);
  return instruction;
}

bool IsDecorationOf(const SpirvInstruction& instruction, uint32_t id, spv::Decoration decoration) {
  return instruction.opcode == spv::OpDecorate && instruction.Operand(0) == id &&
         instruction.Operand(1) == static_cast<uint32_t>(decoration);
}

}  // namespace

// Characters are packed low byte first: the word 0x00636261 reads as "abc". Without a nul the text
// ends with the operands.
std::string SpirvInstruction::String(size_t index) const {
  std::string text;
  for (size_t i = index; i < operands.size(); i++) {
    for (int byte = 0; byte < 4; byte++) {
      char c = static_cast<char>((operands[i] >> (8 * byte)) & 0xff);
      if (c == '\0') return text;
      text.push_back(c);
    }
  }
  return text;
}

// A result type, where there is one, comes before the result id: OpVariable has its id at operand
// 1, OpTypePointer at operand 0.
int ResultIdIndex(const SpirvInstruction& instruction) {
  bool hasResult = false, hasType = false;
  spv::HasResultAndType(instruction.opcode, &hasResult, &hasType);
  if (!hasResult) return -1;
  return hasType ? 1 : 0;
}

bool SpirvModule::Parse(const std::vector<uint32_t>& words, SpirvModule* module) {
  if (words.size() < kHeaderWords || words[0] != spv::MagicNumber || words[3] == 0 || words[3] > kMaxBound) {
    return false;
  }
  // Everything is read into a local module, so the caller's module is untouched when Parse fails.
  SpirvModule read;
  read.header_[0] = words[0];
  read.header_[1] = words[1];
  read.header_[2] = words[2];
  // The bound is kept apart from the other header words because NewId raises it; Words puts it
  // back in fourth place.
  read.bound_ = words[3];
  read.header_[3] = words[4];
  for (size_t at = kHeaderWords; at < words.size();) {
    uint32_t count = words[at] >> spv::WordCountShift;
    // The count includes the opcode word itself. Zero would keep the loop in place forever, and a
    // count past the end would read outside the words.
    if (count == 0 || count > words.size() - at) return false;
    SpirvInstruction instruction;
    instruction.opcode = static_cast<spv::Op>(words[at] & spv::OpCodeMask);
    instruction.operands.assign(words.begin() + at + 1, words.begin() + at + count);
    read.instructions_.push_back(std::move(instruction));
    at += count;
  }
  read.Reindex();
  *module = std::move(read);
  return true;
}

std::vector<uint32_t> SpirvModule::Words() const {
  std::vector<uint32_t> words = {header_[0], header_[1], header_[2], bound_, header_[3]};
  for (const SpirvInstruction& instruction : instructions_) {
    uint32_t count = static_cast<uint32_t>(instruction.operands.size() + 1);
    words.push_back((count << spv::WordCountShift) | static_cast<uint32_t>(instruction.opcode));
    words.insert(words.end(), instruction.operands.begin(), instruction.operands.end());
  }
  return words;
}

// Sized by the current bound, so an id from NewId can be found only after the next Reindex. Ids at
// or above the bound are ignored, and if two instructions claim one id the later wins.
void SpirvModule::Reindex() {
  definitions_.assign(bound_, -1);
  for (size_t i = 0; i < instructions_.size(); i++) {
    int index = ResultIdIndex(instructions_[i]);
    if (index < 0) continue;
    uint32_t id = instructions_[i].Operand(static_cast<size_t>(index));
    if (id < bound_) definitions_[id] = static_cast<int32_t>(i);
  }
}

const SpirvInstruction* SpirvModule::Definition(uint32_t id) const {
  if (id >= definitions_.size() || definitions_[id] < 0) return nullptr;
  return &instructions_[static_cast<size_t>(definitions_[id])];
}

const SpirvInstruction* SpirvModule::EntryPoint() const {
  for (const SpirvInstruction& instruction : instructions_) {
    // Three operands are the execution model, the function id and the start of the name, so
    // callers can read these without a check.
    if (instruction.opcode == spv::OpEntryPoint && instruction.operands.size() >= 3) return &instruction;
  }
  return nullptr;
}

size_t SpirvModule::FirstFunction() const {
  for (size_t i = 0; i < instructions_.size(); i++) {
    if (instructions_[i].opcode == spv::OpFunction) return i;
  }
  // With no function the whole list counts as global, and InsertGlobal then appends at the end.
  return instructions_.size();
}

bool SpirvModule::HasDecoration(uint32_t id, spv::Decoration decoration) const {
  for (const SpirvInstruction& instruction : instructions_) {
    if (IsDecorationOf(instruction, id, decoration)) return true;
  }
  return false;
}

// A decoration that carries no value yields the fallback here, although HasDecoration reports it
// as present.
uint32_t SpirvModule::Decoration(uint32_t id, spv::Decoration decoration, uint32_t fallback) const {
  for (const SpirvInstruction& instruction : instructions_) {
    if (IsDecorationOf(instruction, id, decoration) && instruction.operands.size() >= 3) return instruction.Operand(2);
  }
  return fallback;
}

void SpirvModule::SetDecoration(uint32_t id, spv::Decoration decoration, uint32_t value) {
  for (SpirvInstruction& instruction : instructions_) {
    if (IsDecorationOf(instruction, id, decoration) && instruction.operands.size() >= 3) {
      // Changing a value in place moves no instruction, so no Reindex is needed.
      instruction.operands[2] = value;
      return;
    }
  }
  for (size_t i = 0; i < instructions_.size(); i++) {
    if (instructions_[i].opcode == spv::OpDecorate) {
      // SPIR-V fixes the order of a module's sections; going in front of an existing OpDecorate
      // keeps the new one among the annotations.
      instructions_.insert(instructions_.begin() + static_cast<long>(i),
                           Make(spv::OpDecorate, {id, static_cast<uint32_t>(decoration), value}));
      Reindex();
      return;
    }
  }
}

std::string SpirvModule::UserSemantic(uint32_t id) const {
  for (const SpirvInstruction& instruction : instructions_) {
    bool stringDecoration = instruction.opcode == spv::OpDecorateString ||
                            instruction.opcode == spv::OpDecorateStringGOOGLE;
    if (stringDecoration && instruction.Operand(0) == id &&
        instruction.Operand(1) == static_cast<uint32_t>(spv::DecorationUserSemantic)) {
      return instruction.String(2);
    }
  }
  return "";
}

uint32_t SpirvModule::PointerType(spv::StorageClass storage, uint32_t pointee) {
  for (const SpirvInstruction& instruction : instructions_) {
    if (instruction.opcode == spv::OpTypePointer && instruction.Operand(1) == static_cast<uint32_t>(storage) &&
        instruction.Operand(2) == pointee) {
      return instruction.Operand(0);
    }
  }
  // The id is taken before the insert, so the Reindex inside InsertGlobal already covers it. The
  // insert also makes earlier indices and Definition pointers invalid.
  uint32_t id = NewId();
  InsertGlobal(Make(spv::OpTypePointer, {id, static_cast<uint32_t>(storage), pointee}));
  return id;
}

uint32_t SpirvModule::FloatConstant(uint32_t floatType, float value) {
  uint32_t bits = 0;
  // Constants are compared by bit pattern, 1.0f being 0x3f800000, so 0.0f and -0.0f stay separate
  // constants.
  std::memcpy(&bits, &value, sizeof bits);
  for (const SpirvInstruction& instruction : instructions_) {
    if (instruction.opcode == spv::OpConstant && instruction.Operand(0) == floatType &&
        instruction.operands.size() == 3 && instruction.Operand(2) == bits) {
      return instruction.Operand(1);
    }
  }
  uint32_t id = NewId();
  InsertGlobal(Make(spv::OpConstant, {floatType, id, bits}));
  return id;
}

void SpirvModule::InsertGlobal(SpirvInstruction instruction) {
  // The place just before the first function comes after every existing type and constant, so the
  // new instruction may refer to any of them.
  instructions_.insert(instructions_.begin() + static_cast<long>(FirstFunction()), std::move(instruction));
  Reindex();
}

}  // namespace standin::d3d12
