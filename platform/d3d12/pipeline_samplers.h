// A root signature's static sampler as a Vulkan sampler (D3D12_FILTER and friends).
#pragma once

#include <vulkan/vulkan.h>

#include <common/root_signature_desc.h>

namespace standin::d3d12 {

VkSamplerCreateInfo StaticSamplerInfo(const StaticSampler& sampler);

}  // namespace standin::d3d12
