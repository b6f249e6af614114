// The entry point's signature rules that glslang lets through: every stage input and output
// has a semantic, and no two inputs (or two outputs) share one, a semantic's index being its
// trailing number (0 without one: TEXCOORD is TEXCOORD0); a geometry shader returns void,
// writes one stream or point streams only, and emits at most 1024 vertices
// and 1024 scalars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preprocessed_source.h"
#include "shader_model_rules.h"

namespace standin::d3dcompiler {

// The problem is placed at the construct, or at the entry point's name.
bool FindSignatureProblem(const PreprocessedSource& text, const std::string& topText, const std::string& entryPoint,
                          bool geometry, const std::vector<uint32_t>& spirv, SourceProblem* problem);

}  // namespace standin::d3dcompiler
