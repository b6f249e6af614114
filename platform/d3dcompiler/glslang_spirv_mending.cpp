// shaderc hands the SPIR-V glslang writes straight to its legalization, which fails on the
// front end's invalid modules. The link wraps glslang's SPIR-V writer (see CMakeLists.txt)
// with this one, which mends the module in between (spirv_mending.h).
#include <cstdint>
#include <vector>

#include "spirv_mending.h"

namespace glslang {
class TIntermediate;
struct SpvOptions;
}  // namespace glslang

extern "C" void __real__ZN7glslang12GlslangToSpvERKNS_13TIntermediateERSt6vectorIjSaIjEEPNS_10SpvOptionsE(
    const glslang::TIntermediate& intermediate, std::vector<unsigned int>& spirv, glslang::SpvOptions* options);

extern "C" void __wrap__ZN7glslang12GlslangToSpvERKNS_13TIntermediateERSt6vectorIjSaIjEEPNS_10SpvOptionsE(
    const glslang::TIntermediate& intermediate, std::vector<unsigned int>& spirv, glslang::SpvOptions* options) {
  __real__ZN7glslang12GlslangToSpvERKNS_13TIntermediateERSt6vectorIjSaIjEEPNS_10SpvOptionsE(intermediate, spirv,
                                                                                          options);
  standin::d3dcompiler::MendFrontEndSpirv(&spirv);
}
