#include "shader_model_rules.h"

#include <algorithm>
#include <cstring>
#include <set>

#ifndef SPV_ENABLE_UTILITY_CODE
#define SPV_ENABLE_UTILITY_CODE  // HasResultAndType
#endif
#include <spirv/unified1/spirv.hpp>

#include "source_file.h"
#include "spirv_bindings.h"

namespace standin::d3dcompiler {
namespace {

bool IsIdentifier(const SourceToken& token, const char* text) {
  return token.kind == SourceTokenKind::Identifier && token.text == text;
}

bool StartsWith(const std::string& text, const char* start) { return text.compare(0, std::strlen(start), start) == 0; }


// The column (from 1, a byte a column, a tab one) of the token at index in the line of the
// file it came from: the same occurrence of its text on that line as among the tokens.
uint32_t Column(const PreprocessedSource& text, size_t index, const std::string& topText) {
  const std::vector<SourceToken>& tokens = text.Tokens();
  const SourceToken& token = tokens[index];
  size_t occurrence = 0;
  for (size_t i = index; i-- > 0 && tokens[i].file == token.file && tokens[i].line == token.line;) {
    occurrence += tokens[i].text == token.text;
  }
  std::string fileText;
  if (token.file == 0) {
    fileText = topText;
  } else if (ReadSourceFile(text.Location(token).file, &fileText) != ReadStatus::Ok) {
    return 0;
  }
  size_t lineStart = 0;
  for (uint32_t line = 1; line < token.line && lineStart != std::string::npos; line++) {
    lineStart = fileText.find('\n', lineStart);
    if (lineStart != std::string::npos) lineStart++;
  }
  if (lineStart == std::string::npos) return 0;
  std::string line = fileText.substr(lineStart, fileText.find('\n', lineStart) - lineStart);
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = line.find(token.text); at != std::string::npos; at = line.find(token.text, at + 1)) {
    bool whole = (at == 0 || !isWordChar(line[at - 1])) &&
                 (at + token.text.size() >= line.size() || !isWordChar(line[at + token.text.size()]));
    if (whole && occurrence-- == 0) return static_cast<uint32_t>(at + 1);
  }
  return 0;
}

// register(x, spaceN), ConstantBuffer<T> and Type name[], as written.
bool FindInText(const PreprocessedSource& text, const std::string& topText, SourceProblem* problem) {
  const std::vector<SourceToken>& tokens = text.Tokens();
  for (size_t i = 0; i < tokens.size(); i++) {
    if (IsIdentifier(tokens[i], "register") && i + 4 < tokens.size() && tokens[i + 1].Is('(') &&
        tokens[i + 3].Is(',') && StartsWith(tokens[i + 4].text, "space")) {
      return ReportAtToken(text, i + 4, topText,
                    "register spaces ('" + tokens[i + 4].text + "') need shader model 5.1 or higher", problem);
    }
    if (IsIdentifier(tokens[i], "ConstantBuffer") && i + 1 < tokens.size() && tokens[i + 1].Is('<')) {
      return ReportAtToken(text, i, topText, "ConstantBuffer<T> needs shader model 5.1 or higher", problem);
    }
    if (tokens[i].Is('[') && i + 1 < tokens.size() && tokens[i + 1].Is(']') && i >= 2 &&
        tokens[i - 1].kind == SourceTokenKind::Identifier) {
      size_t type = i - 2;
      if (tokens[type].Is('>')) {
        int depth = 0;
        for (; type > 0; type--) {
          depth += tokens[type].Is('>') - tokens[type].Is('<');
          if (depth == 0) break;
        }
        if (type > 0) type--;
      }
      if (IsResourceType(tokens[type])) {
        return ReportAtToken(text, i - 1, topText,
                      "'" + tokens[i - 1].text + "': unbounded resource arrays need shader model 5.1 or higher",
                      problem);
      }
    }
  }
  return false;
}

struct Instruction {
  spv::Op opcode;
  const uint32_t* words;  // the operands
  uint32_t count;
};

std::vector<Instruction> Instructions(const std::vector<uint32_t>& spirv) {
  std::vector<Instruction> instructions;
  ForEachInstruction(spirv, [&](size_t at, uint32_t count, uint32_t opcode) {
    instructions.push_back({static_cast<spv::Op>(opcode), &spirv[at + 1], count - 1});
  });
  return instructions;
}

class Definitions {
 public:
  explicit Definitions(const std::vector<Instruction>& instructions) {
    for (const Instruction& instruction : instructions) {
      bool hasResult = false, hasType = false;
      spv::HasResultAndType(instruction.opcode, &hasResult, &hasType);
      size_t index = hasType ? 1 : 0;
      if (hasResult && index < instruction.count) byId_.emplace_back(instruction.words[index], &instruction);
    }
    std::sort(byId_.begin(), byId_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const Instruction* Of(uint32_t id) const {
    auto found = std::lower_bound(byId_.begin(), byId_.end(), id,
                                  [](const auto& entry, uint32_t value) { return entry.first < value; });
    return found != byId_.end() && found->first == id ? found->second : nullptr;
  }

 private:
  std::vector<std::pair<uint32_t, const Instruction*>> byId_;
};

// Whether the value id is computed from something read at run time (a load, a parameter)
// rather than from constants and a loop's counter.
bool ReadAtRunTime(const Definitions& definitions, uint32_t id, int depth) {
  const Instruction* definition = definitions.Of(id);
  if (!definition || depth > 16) return false;
  switch (definition->opcode) {
    case spv::OpLoad:
    case spv::OpFunctionParameter: return true;
    case spv::OpPhi: return false;
    default: break;
  }
  bool hasResult = false, hasType = false;
  spv::HasResultAndType(definition->opcode, &hasResult, &hasType);
  if (!hasType) return false;
  // A choice between literals ("c ? 1 : 3") picks one of two literal indices.
  uint32_t first = definition->opcode == spv::OpSelect ? 3 : 2;
  for (uint32_t i = first; i < definition->count; i++) {
    if (ReadAtRunTime(definitions, definition->words[i], depth + 1)) return true;
  }
  return false;
}

// Whether the optimised code indexes a resource array by a value read at run time. (It
// keeps no names: the array is then found in the text.)
bool IndexesAResourceArrayAtRunTime(const std::vector<uint32_t>& spirv) {
  std::vector<Instruction> instructions = Instructions(spirv);
  Definitions definitions(instructions);
  for (const Instruction& instruction : instructions) {
    bool chain = instruction.opcode == spv::OpAccessChain || instruction.opcode == spv::OpInBoundsAccessChain;
    if (!chain || instruction.count < 4) continue;
    const Instruction* base = definitions.Of(instruction.words[2]);
    if (!base || base->opcode != spv::OpVariable || base->count < 3) continue;
    uint32_t storage = base->words[2];
    if (storage != spv::StorageClassUniformConstant && storage != spv::StorageClassUniform &&
        storage != spv::StorageClassStorageBuffer) {
      continue;
    }
    const Instruction* pointer = definitions.Of(base->words[0]);
    const Instruction* pointee = pointer && pointer->count >= 3 ? definitions.Of(pointer->words[2]) : nullptr;
    bool array = pointee && (pointee->opcode == spv::OpTypeArray || pointee->opcode == spv::OpTypeRuntimeArray);
    if (array && ReadAtRunTime(definitions, instruction.words[3], 0)) return true;
  }
  return false;
}

// The names of the resource arrays the text declares and of its loops' counters.
void DeclaredNames(const std::vector<SourceToken>& tokens, std::set<std::string>* arrays,
                   std::set<std::string>* counters) {
  for (size_t i = 0; i + 2 < tokens.size(); i++) {
    if (IsResourceType(tokens[i])) {
      size_t name = i + 1;
      if (tokens[name].Is('<')) {
        int depth = 0;
        for (; name < tokens.size(); name++) {
          depth += tokens[name].Is('<') - tokens[name].Is('>');
          if (depth == 0) break;
        }
        name++;
      }
      if (name + 1 < tokens.size() && tokens[name].kind == SourceTokenKind::Identifier && tokens[name + 1].Is('[')) {
        arrays->insert(tokens[name].text);
      }
    }
    if (IsIdentifier(tokens[i], "for") && tokens[i + 1].Is('(') && i + 4 < tokens.size() &&
        tokens[i + 3].kind == SourceTokenKind::Identifier && tokens[i + 4].Is('=')) {
      counters->insert(tokens[i + 3].text);
    }
  }
}

// The first use of a resource array whose index is neither a literal nor a loop's counter.
bool FindRunTimeIndex(const PreprocessedSource& text, size_t* at) {
  const std::vector<SourceToken>& tokens = text.Tokens();
  std::set<std::string> arrays, counters;
  DeclaredNames(tokens, &arrays, &counters);
  for (size_t i = 1; i + 3 < tokens.size(); i++) {
    if (tokens[i].kind != SourceTokenKind::Identifier || !arrays.count(tokens[i].text) || !tokens[i + 1].Is('[') ||
        IsResourceType(tokens[i - 1]) || tokens[i - 1].Is('>')) {
      continue;
    }
    bool single = tokens[i + 3].Is(']');
    bool literal = single && tokens[i + 2].kind == SourceTokenKind::Number;
    bool counter = single && counters.count(tokens[i + 2].text);
    if (!literal && !counter) {
      *at = i;
      return true;
    }
  }
  return false;
}

}  // namespace

SourceLocation LocateToken(const PreprocessedSource& text, size_t index, const std::string& topText) {
  SourceLocation where = text.Location(text.Tokens()[index]);
  where.column = Column(text, index, topText);
  return where;
}

bool IsResourceType(const SourceToken& token) {
  if (token.kind != SourceTokenKind::Identifier) return false;
  const std::string& name = token.text;
  static const char* const kPrefixes[] = {"Texture",          "RWTexture",           "Buffer",
                                          "RWBuffer",         "ByteAddressBuffer",   "RWByteAddressBuffer",
                                          "StructuredBuffer", "RWStructuredBuffer",  "AppendStructuredBuffer",
                                          "ConsumeStructuredBuffer", "SamplerState", "SamplerComparisonState",
                                          "sampler"};
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](const char* prefix) { return StartsWith(name, prefix); });
}

bool ReportAtToken(const PreprocessedSource& text, size_t index, const std::string& topText, std::string message,
                   SourceProblem* problem) {
  problem->where = LocateToken(text, index, topText);
  problem->message = std::move(message);
  return true;
}

bool ReportWithoutLine(const PreprocessedSource& text, std::string message, SourceProblem* problem) {
  problem->where = text.Tokens().empty() ? SourceLocation{} : text.Location(text.Tokens()[0]);
  problem->where.line = 0;
  problem->message = std::move(message);
  return true;
}

bool FindShaderModel51Construct(const PreprocessedSource& text, const std::string& topText,
                                const std::vector<uint32_t>& spirv, SourceProblem* problem) {
  if (FindInText(text, topText, problem)) return true;
  if (!IndexesAResourceArrayAtRunTime(spirv)) return false;
  const char* message = "a resource array indexed by a value that is not a literal needs shader model 5.1 or higher";
  size_t at = 0;
  if (FindRunTimeIndex(text, &at)) {
    return ReportAtToken(text, at, topText, "'" + text.Tokens()[at].text + "': " + message, problem);
  }
  return ReportWithoutLine(text, message, problem);
}

}  // namespace standin::d3dcompiler
