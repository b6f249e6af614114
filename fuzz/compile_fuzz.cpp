// Whole effect files from arbitrary bytes, compiled as the system compiles them: every
// stage ends in code or in diagnostics text (never neither, for a file that exists), a
// root-signature part that comes back is well formed, and no blob outlives its call.
#include <common/root_signature_desc.h>
#include <d3dcompiler.h>
#include <d3dcompiler/hlsl_compiler.h>
#include <standin.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// One scratch directory per process, so that relative includes resolve inside it.
const std::string& EffectPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tessarok-compile-fuzz-XXXXXX";
    Check(mkdtemp(pattern) != nullptr);
    return std::string(pattern) + "/effect0.hlsl";
  }();
  return path;
}

void CheckRootSignaturePart(ID3DBlob* code) {
  ID3DBlob* part = nullptr;
  D3DGetBlobPart(code->GetBufferPointer(), code->GetBufferSize(), D3D_BLOB_ROOT_SIGNATURE, 0, &part);
  if (!part) return;
  standin::RootSignatureDesc desc;
  std::string error;
  Check(standin::DeserializeRootSignature(part->GetBufferPointer(), part->GetBufferSize(), &desc, &error));
  part->Release();
}

void CompileStage(const char* entryPoint, const char* target) {
  std::u16string wide(EffectPath().begin(), EffectPath().end());
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT result = D3DCompileFromFile(wide.c_str(), nullptr,
                                      D3D_COMPILE_STANDARD_FILE_INCLUDE, entryPoint, target, 0, 0, &code, &errors);
  Check(SUCCEEDED(result) == (code != nullptr));
  if (code) {
    Check(code->GetBufferSize() > 0);
    CheckRootSignaturePart(code);
    code->Release();
  } else {
    // The system prints this text: it must be there, NUL-terminated within the blob as
    // the stand-in hands it out by default.
    Check(errors != nullptr);
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    size_t size = errors->GetBufferSize();
    Check(size > 1 && memchr(text, '\0', size) != nullptr);
  }
  if (errors) errors->Release();
}

}  // namespace

// The compile server is forked before libFuzzer starts its threads, as the program forks
// it before its device's: a fork among running threads can leave the sanitizer's allocator
// locked in the child.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  standin::d3dcompiler::StartCompileServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(EffectPath().c_str(), "wb");
  Check(file != nullptr);
  Check(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);
  CompileStage("VSMain", "vs_5_0");
  CompileStage("GSMain", "gs_5_0");
  CompileStage("PSMain", "ps_5_0");
  Check(standin::LiveObjects(standin::ObjectKind::Blob) == 0);
  return 0;
}
