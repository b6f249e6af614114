// The root-signature language from arbitrary text: the parser either refuses it with an
// error that points into the text, or yields a signature that survives serialization.
#include <common/root_signature_desc.h>
#include <d3dcompiler/root_signature_parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace standin;
  std::string text(reinterpret_cast<const char*>(data), size);
  RootSignatureDesc desc;
  d3dcompiler::RootSignatureError error;
  if (!d3dcompiler::ParseRootSignature(text, &desc, &error)) {
    Check(!error.message.empty());
    Check(error.offset <= text.size());
    return 0;
  }
  Check(RootSignatureCost(desc) <= 64);
  std::vector<uint8_t> serialized = SerializeRootSignature(desc);
  RootSignatureDesc read;
  std::string readError;
  Check(DeserializeRootSignature(serialized.data(), serialized.size(), &read, &readError));
  Check(SerializeRootSignature(read) == serialized);
  // A truncated blob is refused, never read past its end.
  if (!serialized.empty()) {
    std::vector<uint8_t> truncated(serialized.begin(), serialized.end() - 1);
    RootSignatureDesc partial;
    Check(!DeserializeRootSignature(truncated.data(), truncated.size(), &partial, &readError));
  }
  return 0;
}
