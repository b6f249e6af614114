// Reading the preprocessed HLSL text (glslang's output, with #line directives for the
// included files) for what glslang does not handle: the entry point's RootSignature
// attribute and register numbers beyond the compile-time binding bands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin::d3dcompiler {

struct SourceLocation {
  std::string file;
  uint32_t line = 1;
  uint32_t column = 0;  // 0: unknown
};

enum class AttributeSearch { None, Found, Malformed };

struct RootSignatureAttribute {
  std::string text;         // the attribute's string literals, joined
  SourceLocation location;  // of the attribute's name
  std::string problem;      // when Malformed
};

enum class SourceTokenKind { Identifier, Number, String, Punctuation };

struct SourceToken {
  SourceTokenKind kind;
  std::string text;  // a string literal keeps its quotes
  uint32_t file;     // index into the source's file names
  uint32_t line;

  bool Is(char punctuation) const { return kind == SourceTokenKind::Punctuation && text[0] == punctuation; }
};

class PreprocessedSource {
 public:
  PreprocessedSource(const std::string& text, const std::string& topFile);

  bool DefinesFunction(const std::string& name) const;

  // Looks for [RootSignature("...")] among the attributes right before the definition
  // of the entry function.
  AttributeSearch FindRootSignatureAttribute(const std::string& entryPoint, RootSignatureAttribute* attribute) const;

  // The first register(xN) with N >= limit; false when there is none.
  bool FindRegisterAtOrAbove(uint32_t limit, SourceLocation* where, std::string* name) const;

  const std::vector<SourceToken>& Tokens() const { return tokens_; }
  SourceLocation Location(const SourceToken& token) const { return {files_[token.file], token.line}; }

 private:
  // The '[' of each attribute group before the definition of name.
  bool FindDefinition(const std::string& name, std::vector<size_t>* attributes) const;
  AttributeSearch ReadAttribute(size_t open, RootSignatureAttribute* attribute) const;

  std::vector<std::string> files_;
  std::vector<SourceToken> tokens_;
};

}  // namespace standin::d3dcompiler
