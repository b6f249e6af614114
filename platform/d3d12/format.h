// DXGI formats as Vulkan sees them.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include <dxgiformat.h>

namespace standin::d3d12 {

// VK_FORMAT_UNDEFINED for formats the stand-in does not support.
VkFormat ToVkFormat(DXGI_FORMAT format);
// Bytes of one texel; 0 for unsupported formats.
uint32_t TexelSize(DXGI_FORMAT format);
bool IsDepthFormat(DXGI_FORMAT format);

}  // namespace standin::d3d12
