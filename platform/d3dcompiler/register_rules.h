// The register rules of the platform's compiler that glslang lets through: one register
// reserved for two resources the shader uses, and constant buffers beyond the 14 slots of
// a stage (b0 to b13).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preprocessed_source.h"
#include "shader_model_rules.h"

namespace standin::d3dcompiler {

constexpr uint32_t kConstantBufferSlots = 14;

// spirv as glslang wrote it, its bindings still in the compile-time bands.
bool FindRegisterConflict(const PreprocessedSource& text, const std::string& topText,
                          const std::vector<uint32_t>& spirv, SourceProblem* problem);

}  // namespace standin::d3dcompiler
