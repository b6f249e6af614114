// Graphics pipelines for dynamic rendering with the fixed state every effect shares:
// solid fill, back faces culled with clockwise front faces under a y-flipped viewport,
// no blending, depth test LESS_EQUAL with writes when a depth target is declared.
#pragma once

#include "effect_compiler.h"
#include "gpu.h"

#include <vector>

namespace baseline {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kVertexStride = 48;

struct TargetFormats {
  std::vector<VkFormat> colors;
  VkFormat depth = VK_FORMAT_UNDEFINED;
};

VkPipeline CreateEffectPipeline(const Gpu& gpu, const EffectCode& effect, VkPipelineLayout layout,
                                const TargetFormats& targets);

}  // namespace baseline
