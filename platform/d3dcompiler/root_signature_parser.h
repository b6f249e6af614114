// The HLSL root-signature language: the text of a [RootSignature("...")] attribute
// turned into a RootSignatureDesc, checked against the platform's root-signature rules.
#pragma once

#include <common/root_signature_desc.h>

#include <cstddef>
#include <string>

namespace standin::d3dcompiler {

struct RootSignatureError {
  size_t offset = 0;  // byte offset of the offending token in the signature text
  std::string token;  // that token as written ("end of signature" past the last one)
  std::string message;
};

// False, with the error filled in, for text that is not a valid root signature.
bool ParseRootSignature(const std::string& text, RootSignatureDesc* desc, RootSignatureError* error);

}  // namespace standin::d3dcompiler
