#include "signature_rules.h"

#include <cctype>
#include <map>
#include <set>

#include <spirv/unified1/spirv.hpp>

namespace standin::d3dcompiler {
namespace {

constexpr size_t kHeaderWords = 5;

std::string LiteralString(const std::vector<uint32_t>& spirv, size_t at, size_t end) {
  std::string text;
  for (; at < end; at++) {
    for (int byte = 0; byte < 4; byte++) {
      char c = static_cast<char>((spirv[at] >> (8 * byte)) & 0xff);
      if (c == '\0') return text;
      text.push_back(c);
    }
  }
  return text;
}

struct Interface {
  std::vector<uint32_t> variables;          // the entry point's
  std::map<uint32_t, uint32_t> storage;     // variable -> storage class
  std::map<uint32_t, uint32_t> pointee;     // variable -> the type it holds
  std::map<uint32_t, std::string> semantic;  // variable -> UserSemantic
  std::map<uint32_t, std::vector<uint32_t>> types;  // type id -> its instruction's words
  std::map<uint32_t, uint32_t> constants;           // 32-bit constant id -> value
  uint32_t outputVertices = 0;                      // a geometry shader's maxvertexcount
};

// The 32-bit scalars a value of the type holds.
uint32_t Scalars(const Interface& interface, uint32_t type, int depth = 0) {
  auto found = interface.types.find(type);
  if (found == interface.types.end() || depth > 8) return 0;
  const std::vector<uint32_t>& words = found->second;
  switch (words[0] & spv::OpCodeMask) {
    case spv::OpTypeBool:
    case spv::OpTypeInt:
    case spv::OpTypeFloat: return 1;
    case spv::OpTypeVector:
    case spv::OpTypeMatrix: return words.size() > 3 ? words[3] * Scalars(interface, words[2], depth + 1) : 0;
    case spv::OpTypeArray: {
      auto length = words.size() > 3 ? interface.constants.find(words[3]) : interface.constants.end();
      return length == interface.constants.end() ? 0 : length->second * Scalars(interface, words[2], depth + 1);
    }
    case spv::OpTypeStruct: {
      uint32_t total = 0;
      for (size_t member = 2; member < words.size(); member++) total += Scalars(interface, words[member], depth + 1);
      return total;
    }
    default: return 0;
  }
}

Interface ReadInterface(const std::vector<uint32_t>& spirv) {
  Interface interface;
  for (size_t at = kHeaderWords; at < spirv.size();) {
    uint32_t count = spirv[at] >> spv::WordCountShift;
    if (count == 0 || at + count > spirv.size()) break;
    uint32_t opcode = spirv[at] & spv::OpCodeMask;
    if (opcode == spv::OpEntryPoint && interface.variables.empty() && count > 3) {
      size_t name = at + 3;
      while (name < at + count && (spirv[name] >> 24) != 0) name++;
      interface.variables.assign(spirv.begin() + static_cast<long>(name + 1), spirv.begin() + static_cast<long>(at + count));
    } else if (opcode == spv::OpVariable && count >= 4) {
      interface.storage[spirv[at + 2]] = spirv[at + 3];
      auto pointer = interface.types.find(spirv[at + 1]);
      if (pointer != interface.types.end() && pointer->second.size() > 3) interface.pointee[spirv[at + 2]] = pointer->second[3];
    } else if (opcode >= spv::OpTypeVoid && opcode <= spv::OpTypeForwardPointer && count >= 2) {
      interface.types[spirv[at + 1]].assign(spirv.begin() + static_cast<long>(at), spirv.begin() + static_cast<long>(at + count));
    } else if (opcode == spv::OpConstant && count == 4) {
      interface.constants[spirv[at + 2]] = spirv[at + 3];
    } else if (opcode == spv::OpExecutionMode && count >= 4 && spirv[at + 2] == spv::ExecutionModeOutputVertices) {
      interface.outputVertices = spirv[at + 3];
    } else if (opcode == spv::OpDecorateString && count >= 4 && spirv[at + 2] == spv::DecorationUserSemantic) {
      interface.semantic[spirv[at + 1]] = LiteralString(spirv, at + 3, at + count);
    }
    at += count;
  }
  return interface;
}

// "TEXCOORD" and "TEXCOORD0" are one semantic.
std::string Canonical(std::string semantic) {
  for (char& c : semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) digits--;
  std::string index = semantic.substr(digits);
  while (index.size() > 1 && index[0] == '0') index.erase(0, 1);
  return semantic.substr(0, digits) + (index.empty() ? "0" : index);
}

// The index of the entry point's name in its definition, or the token count.
size_t DefinitionName(const std::vector<SourceToken>& tokens, const std::string& entryPoint) {
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    if (tokens[i].kind != SourceTokenKind::Identifier || tokens[i].text != entryPoint || !tokens[i + 1].Is('(')) continue;
    int depth = 0;
    size_t after = i + 1;
    for (; after < tokens.size(); after++) {
      depth += tokens[after].Is('(') - tokens[after].Is(')');
      if (depth == 0) break;
    }
    while (after < tokens.size() && !tokens[after].Is('{') && !tokens[after].Is(';')) after++;
    if (after < tokens.size() && tokens[after].Is('{')) return i;
  }
  return tokens.size();
}

}  // namespace

// A geometry shader emits at most 1024 vertices and 1024 scalars in all.
bool FindOutputLimit(const PreprocessedSource& text, const std::string& topText, const Interface& interface,
                     SourceProblem* problem) {
  if (interface.outputVertices == 0) return false;
  uint32_t scalars = 0;
  for (uint32_t variable : interface.variables) {
    auto storage = interface.storage.find(variable);
    auto pointee = interface.pointee.find(variable);
    if (storage != interface.storage.end() && storage->second == spv::StorageClassOutput &&
        pointee != interface.pointee.end()) {
      scalars += Scalars(interface, pointee->second);
    }
  }
  uint64_t total = uint64_t(interface.outputVertices) * scalars;
  if (interface.outputVertices <= 1024 && total <= 1024) return false;
  problem->message = "maxvertexcount(" + std::to_string(interface.outputVertices) + ") with " +
                     std::to_string(scalars) + " output scalars a vertex exceeds the geometry shader's 1024 vertices " +
                     "and 1024 scalars";
  const std::vector<SourceToken>& tokens = text.Tokens();
  for (size_t i = 0; i < tokens.size(); i++) {
    if (tokens[i].kind == SourceTokenKind::Identifier && tokens[i].text == "maxvertexcount") {
      problem->where = LocateToken(text, i, topText);
      return true;
    }
  }
  problem->where = tokens.empty() ? SourceLocation{} : text.Location(tokens[0]);
  problem->where.line = 0;
  return true;
}

// A geometry shader returns void and writes one stream, or point streams only. (A stream array
// crashes the front end, which refuses it so.)
bool FindStreamProblem(const PreprocessedSource& text, const std::string& topText, const std::string& entryPoint,
                       SourceProblem* problem) {
  const std::vector<SourceToken>& tokens = text.Tokens();
  size_t name = DefinitionName(tokens, entryPoint);
  if (name >= tokens.size()) return false;
  if (name > 0 && !(tokens[name - 1].kind == SourceTokenKind::Identifier && tokens[name - 1].text == "void")) {
    problem->message = "'" + entryPoint + "': a geometry shader returns void (it writes its vertices to a stream)";
    problem->where = LocateToken(text, name, topText);
    return true;
  }
  int depth = 0, streams = 0;
  bool allPoints = true;
  for (size_t i = name + 1; i < tokens.size(); i++) {
    depth += tokens[i].Is('(') - tokens[i].Is(')');
    if (depth == 0) break;
    const std::string& word = tokens[i].text;
    bool stream = tokens[i].kind == SourceTokenKind::Identifier &&
                  (word == "PointStream" || word == "LineStream" || word == "TriangleStream");
    if (!stream) continue;
    streams++;
    allPoints = allPoints && word == "PointStream";
    if (streams > 1 && !allPoints) {
      problem->message = "'" + entryPoint + "': several streams must all be PointStreams";
      problem->where = LocateToken(text, i, topText);
      return true;
    }
  }
  return false;
}

bool FindSignatureProblem(const PreprocessedSource& text, const std::string& topText, const std::string& entryPoint,
                          bool geometry, const std::vector<uint32_t>& spirv, SourceProblem* problem) {
  Interface interface = ReadInterface(spirv);
  if (geometry && FindStreamProblem(text, topText, entryPoint, problem)) return true;
  if (FindOutputLimit(text, topText, interface, problem)) return true;
  std::set<std::pair<uint32_t, std::string>> seen;
  for (uint32_t variable : interface.variables) {
    uint32_t storage = interface.storage.count(variable) ? interface.storage[variable] : 0;
    if (storage != spv::StorageClassInput && storage != spv::StorageClassOutput) continue;
    const char* direction = storage == spv::StorageClassInput ? "an input" : "an output";
    auto semantic = interface.semantic.find(variable);
    if (semantic == interface.semantic.end()) {
      problem->message = "'" + entryPoint + "': " + direction + " of the entry point has no semantic";
    } else if (!seen.insert({storage, Canonical(semantic->second)}).second) {
      problem->message = "'" + entryPoint + "': " + direction + " semantic '" + semantic->second + "' is used twice";
    } else {
      continue;
    }
    size_t name = DefinitionName(text.Tokens(), entryPoint);
    if (name < text.Tokens().size()) {
      problem->where = LocateToken(text, name, topText);
    } else {
      problem->where = text.Tokens().empty() ? SourceLocation{} : text.Location(text.Tokens()[0]);
      problem->where.line = 0;
    }
    return true;
  }
  return false;
}

}  // namespace standin::d3dcompiler
