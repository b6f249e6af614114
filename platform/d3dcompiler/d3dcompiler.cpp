// The compiler's exported entry points: argument checks, then hlsl_compiler and blob.
#include <common/shader_container.h>
#include <d3dcompiler.h>

#include <exception>
#include <new>

#include "blob.h"
#include "compile_cache.h"
#include "hlsl_compiler.h"
#include "source_file.h"

using standin::d3dcompiler::Blob;

namespace {

// Hands out a blob; E_OUTOFMEMORY when it could not be made.
HRESULT Deliver(Blob* blob, ID3DBlob** out) {
  *out = blob;
  return blob ? S_OK : E_OUTOFMEMORY;
}

HRESULT Compile(LPCWSTR fileName, const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entryPoint,
                LPCSTR target, UINT flags1, ID3DBlob** code, ID3DBlob** errorMsgs) {
  standin::d3dcompiler::CompileRequest request;
  if (!standin::d3dcompiler::WidePathToUtf8(fileName, &request.path)) return E_INVALIDARG;
  request.defines = defines;
  request.include = include;
  request.entryPoint = entryPoint;
  request.target = target;
  request.flags = flags1;
  standin::d3dcompiler::CompileOutcome outcome = standin::d3dcompiler::CompileHlslFileKept(request);
  if (errorMsgs && !outcome.messages.empty()) {
    if (FAILED(Deliver(Blob::FromDiagnostics(outcome.messages), errorMsgs))) return E_OUTOFMEMORY;
  }
  if (SUCCEEDED(outcome.result) && FAILED(Deliver(Blob::FromBytes(outcome.code.data(), outcome.code.size()), code))) {
    if (errorMsgs && *errorMsgs) {
      (*errorMsgs)->Release();
      *errorMsgs = nullptr;
    }
    return E_OUTOFMEMORY;
  }
  return outcome.result;
}

}  // namespace

extern "C" {

HRESULT WINAPI D3DCompileFromFile(LPCWSTR fileName, const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                  LPCSTR entryPoint, LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                                  ID3DBlob** errorMsgs) {
  STANDIN_RECORD(standin::calls::Function("D3DCompileFromFile", fileName, defines, include, entryPoint, target, flags1, flags2).Creates(code, standin::ObjectKind::Blob, "code").Creates(errorMsgs, standin::ObjectKind::Blob, "errors"));
  if (code) *code = nullptr;
  if (errorMsgs) *errorMsgs = nullptr;
  if (!fileName || !entryPoint || !target || !code) return E_INVALIDARG;
  try {
    return Compile(fileName, defines, include, entryPoint, target, flags1, code, errorMsgs);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT WINAPI D3DGetBlobPart(LPCVOID srcData, SIZE_T srcDataSize, D3D_BLOB_PART part, UINT flags, ID3DBlob** partOut) {
  STANDIN_RECORD(standin::calls::Function("D3DGetBlobPart", standin::calls::Bytes(srcData, srcDataSize), part, flags).Creates(partOut, standin::ObjectKind::Blob));
  if (!partOut) return E_INVALIDARG;
  *partOut = nullptr;
  if (!srcData || flags != 0) return E_INVALIDARG;
  // The stand-in's container carries no other part.
  if (part != D3D_BLOB_ROOT_SIGNATURE) return E_FAIL;
  try {
    standin::ShaderContainer container;
    if (!standin::ReadShaderContainer(srcData, srcDataSize, &container) || container.rootSignature.empty()) {
      return E_FAIL;
    }
    return Deliver(Blob::FromBytes(container.rootSignature.data(), container.rootSignature.size()), partOut);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT WINAPI D3DCreateBlob(SIZE_T size, ID3DBlob** blob) {
  if (!blob) return E_INVALIDARG;
  return Deliver(Blob::Create(size), blob);
}

}  // extern "C"
