// One HLSL entry point of one file compiled to the stand-in's code blob (the shader
// container: SPIR-V with canonical bindings and, when the entry point declares one, the
// serialized root signature).
#pragma once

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

struct CompileOutcome {
  HRESULT result = E_FAIL;
  std::vector<uint8_t> code;  // the container; empty unless the compile succeeded
  std::string messages;       // for the error blob: errors, or the warnings of a success
};

CompileOutcome CompileHlslFile(const CompileRequest& request);

}  // namespace standin::d3dcompiler
