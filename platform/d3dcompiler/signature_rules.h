// The entry point's signature rules that glslang lets through: every stage input and output
// has a semantic, and no two inputs (or two outputs) share one, a semantic's index being its
// trailing number (0 without one: TEXCOORD is TEXCOORD0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preprocessed_source.h"
#include "shader_model_rules.h"

namespace standin::d3dcompiler {

// The problem is placed at the entry point's name.
bool FindSignatureProblem(const PreprocessedSource& text, const std::string& topText, const std::string& entryPoint,
                          const std::vector<uint32_t>& spirv, SourceProblem* problem);

}  // namespace standin::d3dcompiler
