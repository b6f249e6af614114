#include "root_signature_lexer.h"

#include <cctype>
#include <cstring>

namespace standin::d3dcompiler {
namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool StartsNumber(const std::string& text, size_t at) {
  char c = text[at];
  if (IsDigit(c)) return true;
  char next = at + 1 < text.size() ? text[at + 1] : '\0';
  if (c == '.') return IsDigit(next);
  if (c == '-' || c == '+') return IsDigit(next) || next == '.';
  return false;
}

// Digits, hex digits, a decimal point, an exponent with its sign and a trailing 'f'.
size_t NumberEnd(const std::string& text, size_t at) {
  size_t end = at + 1;
  while (end < text.size()) {
    char c = text[end];
    bool exponentSign = (c == '-' || c == '+') && (text[end - 1] == 'e' || text[end - 1] == 'E');
    if (!IsNameChar(c) && c != '.' && !exponentSign) break;
    end++;
  }
  return end;
}

}  // namespace

std::vector<SignatureToken> LexRootSignature(const std::string& text) {
  std::vector<SignatureToken> tokens;
  size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (std::isspace(static_cast<unsigned char>(c))) {
      at++;
      continue;
    }
    size_t end = at + 1;
    TokenKind kind = TokenKind::Invalid;
    if (IsNameStart(c)) {
      while (end < text.size() && IsNameChar(text[end])) end++;
      kind = TokenKind::Name;
    } else if (StartsNumber(text, at)) {
      end = NumberEnd(text, at);
      kind = TokenKind::Number;
    } else if (std::strchr("(),=|", c)) {
      kind = TokenKind::Punctuation;
    }
    tokens.push_back({kind, text.substr(at, end - at), at});
    at = end;
  }
  tokens.push_back({TokenKind::End, "end of signature", text.size()});
  return tokens;
}

}  // namespace standin::d3dcompiler
