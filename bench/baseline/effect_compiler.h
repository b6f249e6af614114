// HLSL effect files to SPIR-V with shaderc, on the baseline's own binding layout: every
// resource in set 0, b0 and b1 at bindings 0 and 1, t0 to t3 at bindings 2 to 5.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace baseline {

constexpr uint32_t kTextureBindingBase = 2;

// Empty code means the stage is absent (the entry point is missing or did not compile).
struct StageCode {
  std::vector<uint32_t> spirv;
  std::string entryPoint;
};

struct EffectCode {
  StageCode vertex;
  StageCode geometry;
  StageCode pixel;
};

// A vertex shader input that survived optimisation: its location and its semantic,
// upper-cased as shaderc's HLSL user-semantic decoration writes it.
struct VertexInput {
  uint32_t location;
  std::string semantic;
};

// Compiles the three entry points "VSMain", "GSMain" and "PSMain" of one file. Diagnostics
// of a failing stage go to stderr; a missing GSMain is the normal case of no geometry stage.
EffectCode CompileEffect(const std::string& path);

std::vector<VertexInput> ReflectVertexInputs(const std::vector<uint32_t>& spirv);

}  // namespace baseline
