// Tokens of the root-signature language: names (keywords, registers, enumerants),
// numbers and the punctuation ( ) , = |.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace standin::d3dcompiler {

enum class TokenKind { Name, Number, Punctuation, Invalid, End };

struct SignatureToken {
  TokenKind kind = TokenKind::End;
  std::string text;
  size_t offset = 0;

  bool Is(char punctuation) const { return kind == TokenKind::Punctuation && text[0] == punctuation; }
};

// Always ends with one End token; an unexpected character becomes an Invalid token.
std::vector<SignatureToken> LexRootSignature(const std::string& text);

}  // namespace standin::d3dcompiler
