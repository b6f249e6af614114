// The platform binds every texture, buffer and sampler a shader uses at compile time: an
// object variable that holds no resource where it is used, or one resource or another
// chosen at run time, is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preprocessed_source.h"
#include "shader_model_rules.h"

namespace standin::d3dcompiler {

// spirv is the optimised code, where every object that resolves is loaded from its resource.
bool FindObjectNotResolved(const PreprocessedSource& text, const std::string& topText,
                           const std::vector<uint32_t>& spirv, SourceProblem* problem);

}  // namespace standin::d3dcompiler
