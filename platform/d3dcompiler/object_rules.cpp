#include "object_rules.h"

#include <map>
#include <set>

#include "spirv_bindings.h"

namespace standin::d3dcompiler {
namespace {

constexpr uint32_t kOpUndef = 1, kOpTypeImage = 25, kOpTypeSampler = 26, kOpTypeSampledImage = 27, kOpPhi = 245,
                   kOpSelect = 169;

enum class Unresolved { None, Unassigned, Chosen };

// An object value the optimised code leaves undefined, or picks by a phi or a select.
Unresolved FindUnresolvedObject(const std::vector<uint32_t>& spirv) {
  std::set<uint32_t> objectTypes;
  Unresolved found = Unresolved::None;
  ForEachInstruction(spirv, [&](size_t at, uint32_t words, uint32_t opcode) {
    if (found == Unresolved::Chosen) return;
    if ((opcode == kOpTypeImage || opcode == kOpTypeSampler || opcode == kOpTypeSampledImage) && words >= 2) {
      objectTypes.insert(spirv[at + 1]);
    } else if (words >= 3 && objectTypes.count(spirv[at + 1])) {
      if (opcode == kOpPhi || opcode == kOpSelect) found = Unresolved::Chosen;
      if (opcode == kOpUndef) found = Unresolved::Unassigned;
    }
  });
  return found;
}

// The object variables the text declares (Type name, Type<...> name), by name: the index
// of each token that assigns one (its declaration's initializer among them).
std::map<std::string, std::vector<size_t>> ObjectAssignments(const PreprocessedSource& text,
                                                             std::map<std::string, size_t>* declarations) {
  const std::vector<SourceToken>& tokens = text.Tokens();
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    if (!IsResourceType(tokens[i])) continue;
    size_t name = i + 1;
    if (tokens[name].Is('<')) {
      for (int depth = 0; name < tokens.size(); name++) {
        depth += tokens[name].Is('<') - tokens[name].Is('>');
        if (depth == 0) break;
      }
      name++;
    }
    if (name < tokens.size() && tokens[name].kind == SourceTokenKind::Identifier) {
      declarations->emplace(tokens[name].text, name);
    }
  }
  std::map<std::string, std::vector<size_t>> assignments;
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    bool assigned = tokens[i + 1].Is('=') && (i + 2 >= tokens.size() || !tokens[i + 2].Is('='));
    if (tokens[i].kind == SourceTokenKind::Identifier && declarations->count(tokens[i].text) && assigned) {
      assignments[tokens[i].text].push_back(i);
    }
  }
  return assignments;
}

}  // namespace

bool FindObjectNotResolved(const PreprocessedSource& text, const std::string& topText,
                           const std::vector<uint32_t>& spirv, SourceProblem* problem) {
  Unresolved unresolved = FindUnresolvedObject(spirv);
  if (unresolved == Unresolved::None) return false;
  std::map<std::string, size_t> declarations;
  std::map<std::string, std::vector<size_t>> assignments = ObjectAssignments(text, &declarations);
  if (unresolved == Unresolved::Chosen) {
    const char* message = "a texture, buffer or sampler variable must hold one resource known at compile time";
    for (const auto& [name, at] : assignments) {
      if (at.size() > 1) return ReportAtToken(text, at[1], topText, "'" + name + "': " + message, problem);
    }
    return ReportWithoutLine(text, message, problem);
  }
  const char* message = "a texture, buffer or sampler variable is used before a resource is assigned to it";
  const std::vector<SourceToken>& tokens = text.Tokens();
  for (const auto& [name, at] : declarations) {
    if (at >= 2 && tokens[at - 2].text == "static" && !assignments.count(name)) {
      return ReportAtToken(text, at, topText, "'" + name + "': " + message, problem);
    }
  }
  return ReportWithoutLine(text, message, problem);
}

}  // namespace standin::d3dcompiler
