/*
 * Turns root-signature text into a RootSignatureDesc by recursive descent over the lexer's tokens.
 * Parser reads one clause after another; most clauses are first gathered into an ArgumentList,
 * from which their arguments are fetched by key, so these may be written in any order. Alongside
 * the description it fills a RootSignatureSource with the tokens the declarations came from, so
 * that ValidateRootSignature can point at the text. Helpers stop the parse by throwing
 * ParseFailure, which ParseRootSignature catches. The caller's description is written only after
 * both parsing and validation succeed.
 */
#include "root_signature_parser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "root_signature_lexer.h"
#include "root_signature_names.h"
#include "root_signature_validation.h"

namespace standin::d3dcompiler {
namespace {

// Thrown inside the parser only; ParseRootSignature turns it into its error result.
struct ParseFailure {
  // Its offset and text become those of the reported error, so callers pass the token the message
  // is about.
  SignatureToken token;
  std::string message;
};

// Being noreturn, it lets a check stand as a plain if without a return or else after it.
[[noreturn]] void Fail(const SignatureToken& token, std::string message) {
  throw ParseFailure{token, std::move(message)};
}

// The End token's text describes a position rather than something written in the signature, so it
// gets no quotes.
std::string Quoted(const SignatureToken& token) {
  return token.kind == TokenKind::End ? token.text : "'" + token.text + "'";
}

// Completes a sentence such as "unexpected ')', expected a value", so the second argument has to
// read as a noun phrase.
[[noreturn]] void Unexpected(const SignatureToken& token, const std::string& expected) {
  std::string found = token.kind == TokenKind::Invalid ? "unexpected character " : "unexpected ";
  Fail(token, found + Quoted(token) + ", expected " + expected);
}

// One argument of a parenthesised clause: a register such as b0, or key=value.
struct Argument {
  SignatureToken key;  // the register itself when isRegister
  bool isRegister = false;
  // Empty for a register. For key=value ParseValues delivers at least one token, which is why the
  // readers below use values[0] without a check.
  std::vector<SignatureToken> values;  // the '|'-separated parts of the value
  // Set when the clause fetches the argument; CheckAllUsed reports what is still false.
  bool used = false;
};

uint32_t UnsignedValue(const Argument& argument) {
  const SignatureToken& value = argument.values[0];
  if (argument.values.size() > 1) Fail(argument.values[1], "only flags combine with '|'");
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would make
  // a good number fail.
  errno = 0;
  char* end = nullptr;
  // Base 0 reads 0x10 as 16 and, by the C rules, 010 as 8.
  unsigned long long number = std::strtoull(value.text.c_str(), &end, 0);
  // strtoull takes a sign and would turn -1 into a huge value, so signs are refused by hand. A
  // character left at end catches input such as 1.5, and the last comparison catches 4294967296,
  // which fits 64 bits but not 32.
  if (value.kind != TokenKind::Number || value.text[0] == '-' || value.text[0] == '+' || *end != '\0' ||
      errno == ERANGE || number > 0xffffffffull) {
    Fail(value, "expected an unsigned integer for '" + argument.key.text + "', got " + Quoted(value));
  }
  return static_cast<uint32_t>(number);
}

float FloatValue(const Argument& argument) {
  const SignatureToken& value = argument.values[0];
  if (argument.values.size() > 1) Fail(argument.values[1], "only flags combine with '|'");
  std::string digits = value.text;
  // strtof stops at the f suffix of HLSL, so 0.5f is cut to 0.5 before the conversion.
  if (!digits.empty() && (digits.back() == 'f' || digits.back() == 'F')) digits.pop_back();
  char* end = nullptr;
  float number = std::strtof(digits.c_str(), &end);
  // An empty string would leave end at its terminator and look fully read, hence the separate
  // test. The search for 'x' refuses a form such as 0x10, which strtof would read as 16.
  if (value.kind != TokenKind::Number || digits.empty() || *end != '\0' || digits.find('x') != std::string::npos) {
    Fail(value, "expected a number for '" + argument.key.text + "', got " + Quoted(value));
  }
  return number;
}

// Serves arguments that take exactly one name. The tables hold names only, so filter=0 fails with
// "'0' is not a filter".
uint32_t NamedValue(const Argument& argument, const NameTable& table) {
  if (argument.values.size() > 1) Fail(argument.values[1], "only flags combine with '|'");
  uint32_t value = 0;
  if (!LookupName(table, argument.values[0].text, &value)) {
    Fail(argument.values[0], Quoted(argument.values[0]) + " is not " + table.what);
  }
  return value;
}

// ORs the parts together. A literal 0 adds nothing and may stand alone to mean no flags; other
// numbers, even 0x0, go to the table and are refused. Repeating a name changes nothing.
uint32_t FlagsValue(const std::vector<SignatureToken>& values, const NameTable& table) {
  uint32_t flags = 0;
  for (const SignatureToken& value : values) {
    uint32_t flag = 0;
    if (value.kind == TokenKind::Number && value.text == "0") continue;
    if (!LookupName(table, value.text, &flag)) Fail(value, Quoted(value) + " is not " + table.what);
    flags |= flag;
  }
  return flags;
}

// "b0", "T12", ...: the class letter in either case, then the register number.
uint32_t RegisterNumber(const SignatureToken& token, char registerClass, const std::string& owner) {
  const std::string& text = token.text;
  // Checked before the conversion because strtoull would skip blanks and accept a sign after the
  // letter. The size test refuses a bare "b".
  bool digits = text.size() > 1 && std::all_of(text.begin() + 1, text.end(), [](char c) {
                  return std::isdigit(static_cast<unsigned char>(c));
                });
  errno = 0;
  unsigned long long number = digits ? std::strtoull(text.c_str() + 1, nullptr, 10) : 0;
  // b4294967296 passes the digit test but not the 32-bit limit, and t0 fails where a 'b' register
  // is wanted.
  if (std::tolower(static_cast<unsigned char>(text[0])) != registerClass || !digits || errno == ERANGE ||
      number > 0xffffffffull) {
    Fail(token, std::string("expected a '") + registerClass + "' register such as " + registerClass + "0 for " + owner +
                    ", got " + Quoted(token));
  }
  return static_cast<uint32_t>(number);
}

// Hands out the arguments of one clause by key and reports repeated and unknown ones.
class ArgumentList {
 public:
  // Compares each argument with those before it, so the later of a repeated pair is blamed. Two
  // registers count as a repeat whatever their letters: CBV(b0, t1) fails at t1. Once construction
  // succeeds, a key occurs at most once and Find's first match is the only one.
  ArgumentList(std::vector<Argument> arguments, SignatureToken owner)
      : arguments_(std::move(arguments)), owner_(std::move(owner)) {
    for (size_t i = 0; i < arguments_.size(); i++) {
      for (size_t j = 0; j < i; j++) {
        if (SameKey(arguments_[i], arguments_[j])) Fail(arguments_[i].key, Repeated(arguments_[i]));
      }
    }
  }

  // The register may stand anywhere among the arguments. Its token goes to where, so that
  // validation can later point at the register instead of the keyword.
  uint32_t Register(char registerClass, SignatureToken* where) {
    auto found = std::find_if(arguments_.begin(), arguments_.end(), [](const Argument& a) { return a.isRegister; });
    if (found == arguments_.end()) {
      // There is no argument to point at, so the clause's keyword takes the blame.
      Fail(owner_, owner_.text + " needs a '" + registerClass + "' register such as " + registerClass + "0");
    }
    found->used = true;
    *where = found->key;
    return RegisterNumber(found->key, registerClass, owner_.text);
  }

  // Fetching an argument also marks it as known to the clause, so each accepted key must be asked
  // for before CheckAllUsed. The pointer stays valid as long as the list, whose vector does not
  // change after construction.
  const Argument* Find(const char* key) {
    for (Argument& argument : arguments_) {
      if (!argument.isRegister && EqualsIgnoringCase(argument.key.text, key)) {
        argument.used = true;
        return &argument;
      }
    }
    return nullptr;
  }

  // Must follow the last Register and Find call of a clause; an argument not yet fetched would be
  // reported as unknown.
  void CheckAllUsed() const {
    for (const Argument& argument : arguments_) {
      if (argument.used) continue;
      if (argument.isRegister) Fail(argument.key, "unexpected " + Quoted(argument.key) + " in " + owner_.text);
      Fail(argument.key, Quoted(argument.key) + " is not an argument of " + owner_.text);
    }
  }

  const SignatureToken& Owner() const { return owner_; }

 private:
  // Keys compare as they do in Find, so Space=1 and space=2 are a repeat.
  static bool SameKey(const Argument& a, const Argument& b) {
    return a.isRegister == b.isRegister && (a.isRegister || EqualsIgnoringCase(a.key.text, b.key.text.c_str()));
  }
  std::string Repeated(const Argument& argument) const {
    if (argument.isRegister) return "unexpected " + Quoted(argument.key) + ": " + owner_.text + " takes one register";
    return Quoted(argument.key) + " is given more than once in " + owner_.text;
  }

  std::vector<Argument> arguments_;
  SignatureToken owner_;
};

// An absent argument leaves the caller's default in place. Descriptor ranges do not use this
// helper, because their visibility belongs to the whole table.
void ReadSpaceAndVisibility(ArgumentList& arguments, uint32_t* space, ShaderVisibility* visibility) {
  if (const Argument* found = arguments.Find("space")) *space = UnsignedValue(*found);
  if (const Argument* found = arguments.Find("visibility")) {
    *visibility = static_cast<ShaderVisibility>(NamedValue(*found, kVisibilityNames));
  }
}

void CheckRangeFlags(const Argument& argument, RangeType type, uint32_t flags) {
  const SignatureToken& at = argument.values[0];
  uint32_t data = flags & kRangeDataFlags;
  if (type == RangeType::Sampler && data) Fail(at, "a Sampler range takes no DATA_* flags");
  // Clearing the lowest set bit leaves something only if two or more were set: 0x2 | 0x8 is 0xa,
  // and 0xa & 0x9 is 0x8, so the pair is refused, while 0x8 & 0x7 is 0.
  if (data & (data - 1)) Fail(at, "at most one DATA_* flag may be given");
  // Only this pair is refused: DESCRIPTORS_VOLATILE with DATA_STATIC_WHILE_SET_AT_EXECUTE, 0x1 |
  // 0x4, passes.
  if ((flags & kRangeFlagDescriptorsVolatile) && (flags & kRangeFlagDataStatic)) {
    Fail(at, "DESCRIPTORS_VOLATILE cannot be combined with DATA_STATIC");
  }
}

// A cursor over the token list. The method for a clause starts after its keyword has been taken
// and leaves the cursor just behind the closing parenthesis, where Parse expects a comma or the
// end.
class Parser {
 public:
  explicit Parser(const std::string& text) : tokens_(LexRootSignature(text)) {}

  void Parse(RootSignatureDesc* desc, RootSignatureSource* source) {
    // Empty text is accepted and gives a description without parameters. A trailing comma is not:
    // the loop then calls ParseParameter, which meets End where it needs a name.
    if (Peek().kind == TokenKind::End) return;
    for (;;) {
      ParseParameter(desc, source);
      if (Peek().kind == TokenKind::End) return;
      if (!Peek().Is(',')) Unexpected(Peek(), "',' between root parameters");
      Take();
    }
  }

 private:
  // Clamped to the last token, the lexer's End, so looking too far ahead yields End again. The
  // subtraction relies on the list holding at least that token.
  const SignatureToken& Peek(size_t ahead = 0) const { return tokens_[std::min(next_ + ahead, tokens_.size() - 1)]; }
  SignatureToken Take() {
    SignatureToken token = Peek();
    // The cursor never moves past End, so a clause cut short sees End on every further read and
    // fails there instead of indexing out of range.
    if (next_ + 1 < tokens_.size()) next_++;
    return token;
  }
  void Expect(char punctuation, const std::string& context) {
    if (!Peek().Is(punctuation)) Unexpected(Peek(), std::string("'") + punctuation + "' " + context);
    Take();
  }

  void ParseParameter(RootSignatureDesc* desc, RootSignatureSource* source) {
    SignatureToken keyword = Take();
    if (keyword.kind != TokenKind::Name) {
      Unexpected(keyword,
                 "a root parameter (RootFlags, RootConstants, CBV, SRV, UAV, DescriptorTable or StaticSampler)");
    }
    // RootFlags and StaticSampler return early because they are not root parameters: they must not
    // take up an index in desc->parameters.
    if (EqualsIgnoringCase(keyword.text, "RootFlags")) return ParseRootFlags(keyword, desc);
    if (EqualsIgnoringCase(keyword.text, "StaticSampler")) return ParseStaticSampler(keyword, desc, source);
    RootParameter parameter;
    // Root constants and descriptors replace this with their register token. A table has no
    // register of its own and keeps the keyword.
    SignatureToken where = keyword;
    if (EqualsIgnoringCase(keyword.text, "RootConstants")) {
      parameter = ParseRootConstants(keyword, &where);
    } else if (EqualsIgnoringCase(keyword.text, "CBV")) {
      parameter = ParseRootDescriptor(keyword, RootParameterType::Cbv, 'b', &where);
    } else if (EqualsIgnoringCase(keyword.text, "SRV")) {
      parameter = ParseRootDescriptor(keyword, RootParameterType::Srv, 't', &where);
    } else if (EqualsIgnoringCase(keyword.text, "UAV")) {
      parameter = ParseRootDescriptor(keyword, RootParameterType::Uav, 'u', &where);
    } else if (EqualsIgnoringCase(keyword.text, "DescriptorTable")) {
      source->ranges.emplace_back();
      parameter = ParseDescriptorTable(keyword, &source->ranges.back());
    } else if (EqualsIgnoringCase(keyword.text, "Sampler")) {
      Fail(keyword, "a Sampler range belongs inside a DescriptorTable (or use StaticSampler)");
    } else {
      Fail(keyword, "unknown root parameter " + Quoted(keyword));
    }
    // Keeps source->ranges in step with desc->parameters, since validation indexes both with the
    // same number. In "CBV(b0), DescriptorTable(SRV(t0))" the table is parameter 1, so the CBV
    // needs an empty entry at 0.
    if (parameter.type != RootParameterType::DescriptorTable) source->ranges.emplace_back();
    desc->parameters.push_back(std::move(parameter));
    source->parameters.push_back(keyword);
    source->parameterRegisters.push_back(where);
  }

  void ParseRootFlags(const SignatureToken& keyword, RootSignatureDesc* desc) {
    if (sawRootFlags_) Fail(keyword, "RootFlags is given more than once");
    sawRootFlags_ = true;
    Expect('(', "after RootFlags");
    // Empty parentheses get a message that names the flags; ParseValues would only ask for "a
    // value".
    if (Peek().Is(')')) Unexpected(Peek(), "root signature flags or 0");
    desc->flags = FlagsValue(ParseValues(), kRootFlagNames);
    Expect(')', "or '|' in RootFlags");
  }

  RootParameter ParseRootConstants(const SignatureToken& keyword, SignatureToken* where) {
    ArgumentList arguments(ParseArguments(keyword), keyword);
    RootParameter parameter;
    parameter.type = RootParameterType::Constants32Bit;
    parameter.shaderRegister = arguments.Register('b', where);
    const Argument* count = arguments.Find("num32BitConstants");
    // The count has no default to fall back on, unlike space and visibility.
    if (!count) Fail(keyword, "RootConstants needs num32BitConstants=N");
    parameter.num32BitValues = UnsignedValue(*count);
    ReadSpaceAndVisibility(arguments, &parameter.space, &parameter.visibility);
    arguments.CheckAllUsed();
    return parameter;
  }

  // The three root descriptors differ only in their type and register letter, which the caller
  // passes in.
  RootParameter ParseRootDescriptor(const SignatureToken& keyword, RootParameterType type, char registerClass,
                                    SignatureToken* where) {
    ArgumentList arguments(ParseArguments(keyword), keyword);
    RootParameter parameter;
    parameter.type = type;
    parameter.shaderRegister = arguments.Register(registerClass, where);
    ReadSpaceAndVisibility(arguments, &parameter.space, &parameter.visibility);
    if (const Argument* flags = arguments.Find("flags")) {
      parameter.flags = FlagsValue(flags->values, kRootDescriptorFlagNames);
      // No mask is needed as in CheckRangeFlags, because kRootDescriptorFlags holds DATA_* bits
      // only: 0x2 | 0x4 is 0x6, and 0x6 & 0x5 leaves 0x4.
      if (parameter.flags & (parameter.flags - 1)) Fail(flags->values[0], "at most one DATA_* flag may be given");
    }
    arguments.CheckAllUsed();
    return parameter;
  }

  // Reads its own argument list because ranges are nested clauses whose order is kept. The token
  // after a name decides: '(' opens a range, '=' must belong to visibility, which may stand
  // anywhere between the ranges and holds for the whole table.
  RootParameter ParseDescriptorTable(const SignatureToken& keyword, std::vector<SignatureToken>* rangeSources) {
    RootParameter parameter;
    parameter.type = RootParameterType::DescriptorTable;
    bool sawVisibility = false;
    Expect('(', "after DescriptorTable");
    while (!Peek().Is(')')) {
      SignatureToken name = Take();
      if (name.kind == TokenKind::Name && Peek().Is('(')) {
        // Grows together with parameter.ranges, so one index names the same range in both. The
        // pointer to the new element is used only during ParseRange, before the next emplace_back
        // may move the elements.
        rangeSources->emplace_back();
        parameter.ranges.push_back(ParseRange(name, &rangeSources->back()));
      } else if (name.kind == TokenKind::Name && Peek().Is('=')) {
        if (!EqualsIgnoringCase(name.text, "visibility"))
          Fail(name, Quoted(name) + " is not an argument of DescriptorTable");
        if (sawVisibility) Fail(name, "'visibility' is given more than once in DescriptorTable");
        sawVisibility = true;
        Take();
        // Wrapped in an Argument so that NamedValue can apply its usual check against '|'.
        Argument visibility{name, false, ParseValues()};
        parameter.visibility = static_cast<ShaderVisibility>(NamedValue(visibility, kVisibilityNames));
      } else {
        Unexpected(name, "a descriptor range (CBV, SRV, UAV or Sampler) or visibility=");
      }
      if (Peek().Is(')')) break;
      Expect(',', "or ')' in DescriptorTable");
      // Catches a trailing comma, which the loop condition would otherwise accept as the end of
      // the table.
      if (Peek().Is(')')) Unexpected(Peek(), "a descriptor range after ','");
    }
    Take();
    // CheckTable reads ranges[0] without asking and depends on this. A table with nothing but
    // visibility= fails here too.
    if (parameter.ranges.empty()) Fail(keyword, "a DescriptorTable needs at least one descriptor range");
    return parameter;
  }

  DescriptorRange ParseRange(const SignatureToken& keyword, SignatureToken* where) {
    // Ties each keyword to the register letter it demands, so SRV(b0) is refused because an SRV
    // range needs a 't' register.
    static constexpr struct {
      const char* keyword;
      RangeType type;
      char registerClass;
    } kRangeKinds[] = {{"CBV", RangeType::Cbv, 'b'},
                       {"SRV", RangeType::Srv, 't'},
                       {"UAV", RangeType::Uav, 'u'},
                       {"Sampler", RangeType::Sampler, 's'}};
    auto kind = std::find_if(std::begin(kRangeKinds), std::end(kRangeKinds),
                             [&](const auto& k) { return EqualsIgnoringCase(keyword.text, k.keyword); });
    if (kind == std::end(kRangeKinds)) {
      Fail(keyword, "unknown descriptor range " + Quoted(keyword) + ", expected CBV, SRV, UAV or Sampler");
    }
    DescriptorRange range;
    range.type = kind->type;
    ArgumentList arguments(ParseArguments(keyword), keyword);
    range.baseRegister = arguments.Register(kind->registerClass, where);
    if (const Argument* count = arguments.Find("numDescriptors")) range.numDescriptors = DescriptorCount(*count);
    if (const Argument* space = arguments.Find("space")) range.space = UnsignedValue(*space);
    if (const Argument* offset = arguments.Find("offset")) {
      // The symbolic offset counts only when it stands alone. With a second part after '|' the
      // value goes to UnsignedValue, which refuses the combination.
      range.offsetInDescriptorsFromTableStart =
          EqualsIgnoringCase(offset->values[0].text, "DESCRIPTOR_RANGE_OFFSET_APPEND") && offset->values.size() == 1
              ? kAppendOffset
              : UnsignedValue(*offset);
    }
    if (const Argument* flags = arguments.Find("flags")) {
      range.flags = FlagsValue(flags->values, kRangeFlagNames);
      CheckRangeFlags(*flags, range.type, range.flags);
    }
    arguments.CheckAllUsed();
    return range;
  }

  static uint32_t DescriptorCount(const Argument& count) {
    if (count.values.size() == 1 && EqualsIgnoringCase(count.values[0].text, "unbounded")) return kUnboundedDescriptors;
    uint32_t number = UnsignedValue(count);
    if (number == 0) Fail(count.values[0], "numDescriptors must be at least 1");
    // This number is the internal mark for an unbounded range. Accepting it would silently change
    // a count into "no limit", so the word is required.
    if (number == kUnboundedDescriptors) Fail(count.values[0], "write numDescriptors=unbounded for an unbounded range");
    return number;
  }

  // Only the register is compulsory; an argument that is not given leaves the default of
  // StaticSampler.
  void ParseStaticSampler(const SignatureToken& keyword, RootSignatureDesc* desc, RootSignatureSource* source) {
    ArgumentList arguments(ParseArguments(keyword), keyword);
    StaticSampler sampler;
    SignatureToken where;
    sampler.shaderRegister = arguments.Register('s', &where);
    if (const Argument* found = arguments.Find("filter")) sampler.filter = NamedValue(*found, kFilterNames);
    if (const Argument* found = arguments.Find("addressU")) sampler.addressU = NamedValue(*found, kAddressModeNames);
    if (const Argument* found = arguments.Find("addressV")) sampler.addressV = NamedValue(*found, kAddressModeNames);
    if (const Argument* found = arguments.Find("addressW")) sampler.addressW = NamedValue(*found, kAddressModeNames);
    if (const Argument* found = arguments.Find("mipLODBias")) sampler.mipLODBias = FloatValue(*found);
    if (const Argument* found = arguments.Find("maxAnisotropy")) {
      sampler.maxAnisotropy = UnsignedValue(*found);
      // 16 is the highest anisotropy D3D12 supports.
      if (sampler.maxAnisotropy > 16) Fail(found->values[0], "maxAnisotropy must be at most 16");
    }
    if (const Argument* found = arguments.Find("comparisonFunc")) {
      sampler.comparisonFunc = NamedValue(*found, kComparisonNames);
    }
    if (const Argument* found = arguments.Find("borderColor"))
      sampler.borderColor = NamedValue(*found, kBorderColorNames);
    if (const Argument* found = arguments.Find("minLOD")) sampler.minLOD = FloatValue(*found);
    if (const Argument* found = arguments.Find("maxLOD")) sampler.maxLOD = FloatValue(*found);
    ReadSpaceAndVisibility(arguments, &sampler.space, &sampler.visibility);
    arguments.CheckAllUsed();
    // Both lists grow together and only after the checks above, so samplers[s] is the register
    // token of staticSamplers[s].
    desc->staticSamplers.push_back(sampler);
    source->samplers.push_back(where);
  }

  // Reads one or more values and stops before the first token that is not '|', leaving ',' or ')'
  // to the caller. A bar with nothing after it fails at the next token.
  std::vector<SignatureToken> ParseValues() {
    std::vector<SignatureToken> values;
    for (;;) {
      SignatureToken value = Take();
      if (value.kind != TokenKind::Name && value.kind != TokenKind::Number) Unexpected(value, "a value");
      values.push_back(std::move(value));
      if (!Peek().Is('|')) return values;
      Take();
    }
  }

  std::vector<Argument> ParseArguments(const SignatureToken& keyword) {
    Expect('(', "after " + keyword.text);
    std::vector<Argument> arguments;
    // An empty list is no error here; the clause itself then complains about the missing register.
    if (Peek().Is(')')) {
      Take();
      return arguments;
    }
    for (;;) {
      SignatureToken key = Take();
      // Also refuses a trailing comma, since the ')' is then taken as a key.
      if (key.kind != TokenKind::Name) Unexpected(key, "an argument of " + keyword.text);
      Argument argument;
      argument.key = key;
      if (Peek().Is('=')) {
        Take();
        argument.values = ParseValues();
      } else {
        // A name without '=' counts as a register whatever it looks like; RegisterNumber judges
        // its form later.
        argument.isRegister = true;
      }
      arguments.push_back(std::move(argument));
      SignatureToken separator = Take();
      if (separator.Is(')')) return arguments;
      if (!separator.Is(',')) Unexpected(separator, "',' or ')' in " + keyword.text);
    }
  }

  std::vector<SignatureToken> tokens_;
  // Index of the token Peek() returns; only Take moves it.
  size_t next_ = 0;
  // A separate mark is needed because RootFlags(0) leaves no set bit by which a second RootFlags
  // could be noticed.
  bool sawRootFlags_ = false;
};

}  // namespace

// On failure *desc keeps its old contents; on success *error is not touched.
bool ParseRootSignature(const std::string& text, RootSignatureDesc* desc, RootSignatureError* error) {
  RootSignatureDesc parsed;
  RootSignatureSource source;
  try {
    Parser(text).Parse(&parsed, &source);
  } catch (const ParseFailure& failure) {
    *error = {failure.token.offset, failure.token.text, failure.message};
    return false;
  }
  // Runs after the parse because cost and overlaps depend on all the parameters together. It fills
  // *error itself.
  if (!ValidateRootSignature(parsed, source, error)) return false;
  *desc = std::move(parsed);
  return true;
}

}  // namespace standin::d3dcompiler
