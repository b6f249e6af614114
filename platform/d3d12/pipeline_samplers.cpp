#include "pipeline_samplers.h"

#include <algorithm>

namespace standin::d3d12 {
namespace {

// D3D12_FILTER bits: mip linear 0x1, mag linear 0x4, min linear 0x10, anisotropic 0x40,
// comparison 0x80.
constexpr uint32_t kMipLinear = 0x1, kMagLinear = 0x4, kMinLinear = 0x10, kAnisotropic = 0x40, kComparison = 0x80;

VkSamplerAddressMode AddressMode(uint32_t mode) {
  switch (mode) {
    case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case 3: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case 4: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case 5: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

VkBorderColor BorderColor(uint32_t color) {
  switch (color) {
    case 0: return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case 1: return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    default: return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  }
}

}  // namespace

VkSamplerCreateInfo StaticSamplerInfo(const StaticSampler& sampler) {
  VkSamplerCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  bool anisotropic = (sampler.filter & kAnisotropic) != 0;
  info.magFilter = anisotropic || (sampler.filter & kMagLinear) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.minFilter = anisotropic || (sampler.filter & kMinLinear) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.mipmapMode = anisotropic || (sampler.filter & kMipLinear) ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                 : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = AddressMode(sampler.addressU);
  info.addressModeV = AddressMode(sampler.addressV);
  info.addressModeW = AddressMode(sampler.addressW);
  info.mipLodBias = sampler.mipLODBias;
  // Anisotropic filtering would need a device feature the stand-in does not ask for;
  // trilinear filtering stands in for it.
  info.anisotropyEnable = VK_FALSE;
  info.maxAnisotropy = 1.0f;
  info.compareEnable = (sampler.filter & kComparison) ? VK_TRUE : VK_FALSE;
  info.compareOp = static_cast<VkCompareOp>(std::clamp<uint32_t>(sampler.comparisonFunc, 1, 8) - 1);
  info.minLod = sampler.minLOD;
  info.maxLod = sampler.maxLOD;
  info.borderColor = BorderColor(sampler.borderColor);
  return info;
}

}  // namespace standin::d3d12
