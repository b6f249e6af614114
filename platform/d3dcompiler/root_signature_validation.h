// The platform's rules for a whole root signature (register overlaps, size, table
// composition), checked after parsing so that messages can point at the source.
#pragma once

#include <vector>

#include "root_signature_lexer.h"
#include "root_signature_parser.h"

namespace standin::d3dcompiler {

// Where each part of a parsed signature was written.
struct RootSignatureSource {
  std::vector<SignatureToken> parameters;           // keyword of each root parameter
  std::vector<SignatureToken> parameterRegisters;   // register of each (the keyword for tables)
  std::vector<std::vector<SignatureToken>> ranges;  // register of each range, per parameter
  std::vector<SignatureToken> samplers;             // register of each static sampler
};

bool ValidateRootSignature(const RootSignatureDesc& desc, const RootSignatureSource& source, RootSignatureError* error);

}  // namespace standin::d3dcompiler
