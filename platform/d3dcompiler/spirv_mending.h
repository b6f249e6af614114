// glslang's HLSL front end writes SPIR-V that breaks SPIR-V's rules for some sources the
// platform accepts (all/any of a bool, matrices of bool or int, bool stage inputs and
// outputs, a geometry-shader input of an empty struct), and shaderc then fails on it with an
// internal error. These passes mend such a module the way the platform means the source,
// between the front end and shaderc's legalization.
#pragma once

#include <cstdint>
#include <vector>

namespace standin::d3dcompiler {

// Leaves a module it does not recognise as it is.
void MendFrontEndSpirv(std::vector<uint32_t>* spirv);

}  // namespace standin::d3dcompiler
