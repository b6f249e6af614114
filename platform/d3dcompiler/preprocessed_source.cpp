#include "preprocessed_source.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace standin::d3dcompiler {
namespace {

struct TokenizedSource {
  std::vector<std::string> files;
  std::vector<SourceToken> tokens;
};

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Tokenizer {
 public:
  Tokenizer(const std::string& text, const std::string& topFile) : text_(text) { source_.files.push_back(topFile); }

  TokenizedSource Run() {
    bool lineStart = true;
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '\n') {
        line_++;
        at_++;
        lineStart = true;
        continue;
      }
      if (std::isspace(static_cast<unsigned char>(c))) {
        at_++;
        continue;
      }
      if (c == '#' && lineStart) {
        Directive();
        continue;
      }
      lineStart = false;
      if (c == '/' && Next() == '/') {
        SkipTo("\n", 0);
      } else if (c == '/' && Next() == '*') {
        SkipTo("*/", 2);
      } else if (c == '"' || c == '\'') {
        Quoted(c);
      } else if (IsIdentifierChar(c)) {
        Word();
      } else {
        Emit(SourceTokenKind::Punctuation, at_, at_ + 1);
      }
    }
    return std::move(source_);
  }

 private:
  char Next() const { return at_ + 1 < text_.size() ? text_[at_ + 1] : '\0'; }

  void Emit(SourceTokenKind kind, size_t begin, size_t end) {
    source_.tokens.push_back({kind, text_.substr(begin, end - begin), file_, line_});
    at_ = end;
  }

  // Skips past the terminator (counting lines); keep is how much of it to consume.
  void SkipTo(const char* terminator, size_t keep) {
    size_t end = text_.find(terminator, at_ + 2);
    end = end == std::string::npos ? text_.size() : end + keep;
    for (size_t i = at_; i < end; i++) line_ += text_[i] == '\n';
    at_ = end;
  }

  void Quoted(char quote) {
    size_t end = at_ + 1;
    while (end < text_.size() && text_[end] != quote && text_[end] != '\n') end += text_[end] == '\\' ? 2 : 1;
    Emit(SourceTokenKind::String, at_, std::min(end + 1, text_.size()));
  }

  void Word() {
    size_t end = at_;
    while (end < text_.size() && (IsIdentifierChar(text_[end]) || text_[end] == '.')) end++;
    bool number = std::isdigit(static_cast<unsigned char>(text_[at_])) != 0;
    if (!number) {
      end = at_;
      while (end < text_.size() && IsIdentifierChar(text_[end])) end++;
    }
    Emit(number ? SourceTokenKind::Number : SourceTokenKind::Identifier, at_, end);
  }

  // "#line N" or "#line N "file"" names the next line; other directives are skipped.
  void Directive() {
    size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    std::string directive = text_.substr(at_ + 1, end - at_ - 1);
    at_ = end;
    size_t word = directive.find_first_not_of(" \t");
    if (word == std::string::npos || directive.compare(word, 4, "line") != 0) return;
    char* after = nullptr;
    unsigned long number = std::strtoul(directive.c_str() + word + 4, &after, 10);
    if (after == directive.c_str() + word + 4) return;
    size_t open = directive.find('"', after - directive.c_str());
    size_t close = open == std::string::npos ? open : directive.find('"', open + 1);
    if (close != std::string::npos) SwitchFile(directive.substr(open + 1, close - open - 1));
    // glslang opens its output with "#line 0" for the top file's first line.
    line_ = static_cast<uint32_t>(number == 0 ? 0 : number - 1);
  }

  void SwitchFile(const std::string& name) {
    for (uint32_t i = 0; i < source_.files.size(); i++) {
      if (source_.files[i] == name) {
        file_ = i;
        return;
      }
    }
    file_ = static_cast<uint32_t>(source_.files.size());
    source_.files.push_back(name);
  }

  const std::string& text_;
  size_t at_ = 0;
  uint32_t file_ = 0;
  uint32_t line_ = 1;
  TokenizedSource source_;
};

// Index of the token that closes the bracket at open, or the token count.
size_t Matching(const std::vector<SourceToken>& tokens, size_t open, char opening, char closing) {
  int depth = 0;
  for (size_t i = open; i < tokens.size(); i++) {
    if (tokens[i].Is(opening)) depth++;
    if (tokens[i].Is(closing) && --depth == 0) return i;
  }
  return tokens.size();
}

std::string StringContents(const std::string& literal) {
  std::string contents;
  size_t end = literal.size() > 1 && literal.back() == '"' ? literal.size() - 1 : literal.size();
  for (size_t i = 1; i < end; i++) {
    if (literal[i] == '\\' && i + 1 < end) {
      char escaped = literal[++i];
      contents += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    } else {
      contents += literal[i];
    }
  }
  return contents;
}

}  // namespace

PreprocessedSource::PreprocessedSource(const std::string& text, const std::string& topFile) {
  TokenizedSource source = Tokenizer(text, topFile).Run();
  files_ = std::move(source.files);
  tokens_ = std::move(source.tokens);
}

bool PreprocessedSource::FindDefinition(const std::string& name, std::vector<size_t>* attributes) const {
  attributes->clear();
  int braces = 0;
  for (size_t i = 0; i < tokens_.size(); i++) {
    const SourceToken& token = tokens_[i];
    if (token.Is('{')) braces++;
    if (token.Is('}') && --braces <= 0) {
      braces = 0;
      attributes->clear();
    }
    if (braces > 0) continue;
    if (token.Is(';')) attributes->clear();
    if (token.Is('[')) {
      attributes->push_back(i);
      i = Matching(tokens_, i, '[', ']');
      continue;
    }
    if (token.Is('(')) {
      i = Matching(tokens_, i, '(', ')');
      continue;
    }
    bool declared = token.kind == SourceTokenKind::Identifier && token.text == name && i + 1 < tokens_.size() &&
                    tokens_[i + 1].Is('(');
    if (!declared) continue;
    size_t body = Matching(tokens_, i + 1, '(', ')');
    while (body < tokens_.size() && !tokens_[body].Is('{') && !tokens_[body].Is(';')) body++;
    if (body < tokens_.size() && tokens_[body].Is('{')) return true;
    attributes->clear();
    i = body;
  }
  return false;
}

bool PreprocessedSource::DefinesFunction(const std::string& name) const {
  std::vector<size_t> attributes;
  return FindDefinition(name, &attributes);
}

AttributeSearch PreprocessedSource::FindRootSignatureAttribute(const std::string& entryPoint,
                                                               RootSignatureAttribute* attribute) const {
  std::vector<size_t> attributes;
  if (!FindDefinition(entryPoint, &attributes)) return AttributeSearch::None;
  for (size_t open : attributes) {
    AttributeSearch found = ReadAttribute(open, attribute);
    if (found != AttributeSearch::None) return found;
  }
  return AttributeSearch::None;
}

// Reads [RootSignature("..." ...)] starting at the '[' at open; None for other attributes.
AttributeSearch PreprocessedSource::ReadAttribute(size_t open, RootSignatureAttribute* attribute) const {
  if (open + 1 >= tokens_.size() || tokens_[open + 1].kind != SourceTokenKind::Identifier ||
      strcasecmp(tokens_[open + 1].text.c_str(), "RootSignature") != 0) {
    return AttributeSearch::None;
  }
  attribute->location = Location(tokens_[open + 1]);
  size_t at = open + 2;
  bool parenthesised = at < tokens_.size() && tokens_[at].Is('(');
  std::string text;
  size_t literals = 0;
  for (at++; parenthesised && at < tokens_.size() && tokens_[at].kind == SourceTokenKind::String; at++, literals++) {
    text += StringContents(tokens_[at].text);
  }
  bool closed = at + 1 < tokens_.size() && tokens_[at].Is(')') && tokens_[at + 1].Is(']');
  if (!parenthesised || literals == 0 || !closed) {
    std::string found = at < tokens_.size() ? "'" + tokens_[at].text + "'" : "the end of the source";
    attribute->problem = "the RootSignature attribute takes a string literal, found " + found;
    return AttributeSearch::Malformed;
  }
  attribute->text = std::move(text);
  return AttributeSearch::Found;
}

bool PreprocessedSource::FindRegisterAtOrAbove(uint32_t limit, SourceLocation* where, std::string* name) const {
  for (size_t i = 0; i + 2 < tokens_.size(); i++) {
    if (tokens_[i].kind != SourceTokenKind::Identifier || tokens_[i].text != "register" || !tokens_[i + 1].Is('(') ||
        tokens_[i + 2].kind != SourceTokenKind::Identifier) {
      continue;
    }
    const std::string& reg = tokens_[i + 2].text;
    bool digits = reg.size() > 1 && std::all_of(reg.begin() + 1, reg.end(),
                                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (digits && (reg.size() > 10 || std::strtoull(reg.c_str() + 1, nullptr, 10) >= limit)) {
      *where = Location(tokens_[i + 2]);
      *name = reg;
      return true;
    }
  }
  return false;
}

}  // namespace standin::d3dcompiler
