// One HLSL entry point of one file compiled to the stand-in's code blob (the shader
// container: SPIR-V with canonical bindings and, when the entry point declares one, the
// serialized root signature).
#pragma once

#include <common/byte_stream.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin::d3dcompiler {

struct CompileRequest {
  std::string path;  // UTF-8, '/' separators
  const D3D_SHADER_MACRO* defines = nullptr;
  ID3DInclude* include = nullptr;
  std::string entryPoint;
  std::string target;
  UINT flags = 0;  // D3DCOMPILE_*
};

// A caller's ID3DInclude lives in the caller's process and must see every Open and Close;
// the standard handler (or none) reads files, which any process can do.
inline bool HasCallerInclude(const CompileRequest& request) {
  return request.include && request.include != D3D_COMPILE_STANDARD_FILE_INCLUDE;
}

// Everything of the request a compile depends on besides the files it reads, by value:
// the name, entry point, target, flags, which include handler kind, and the defines (a
// null definition as an empty one, as the preprocessor takes it).
void WriteRequest(ByteWriter& writer, const CompileRequest& request);

struct CompileOutcome {
  HRESULT result = E_FAIL;
  std::vector<uint8_t> code;  // the container; empty unless the compile succeeded
  std::string messages;       // for the error blob: errors, or the warnings of a success
  // The same request with the same files read gives the same outcome (false for a crash
  // and for the outcomes found before any compile, which are cheap to find again).
  bool reproducible = false;
};

// Every file it reads goes through ReadSourceFile (see SourceReadLog).
CompileOutcome CompileHlslFile(const CompileRequest& request);

// Starts the process that compiles, so that glslang's tables are being built while the
// caller goes on; the first compile does it too.
void StartCompileServer();

}  // namespace standin::d3dcompiler
