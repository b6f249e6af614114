#include "pipeline_formats.h"

namespace standin::d3d12 {
namespace {

constexpr ComponentType F = ComponentType::Float;
constexpr ComponentType S = ComponentType::Sint;
constexpr ComponentType U = ComponentType::Uint;
constexpr ComponentType O = ComponentType::Other;

//  dxgi, vulkan, bytes, components read as, vertex, render target, depth, stencil
const PipelineFormat kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 16, F, true, true, false, false},
    {DXGI_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT, 16, U, true, true, false, false},
    {DXGI_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT, 16, S, true, true, false, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, VK_FORMAT_R32G32B32_SFLOAT, 12, F, true, false, false, false},
    {DXGI_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32_UINT, 12, U, true, false, false, false},
    {DXGI_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32_SINT, 12, S, true, false, false, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, 8, F, true, true, false, false},
    {DXGI_FORMAT_R32G32_FLOAT, VK_FORMAT_R32G32_SFLOAT, 8, F, true, true, false, false},
    {DXGI_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_UINT, 8, U, true, true, false, false},
    {DXGI_FORMAT_R32G32_SINT, VK_FORMAT_R32G32_SINT, 8, S, true, true, false, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 4, F, true, true, false, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 4, F, false, true, false, false},
    {DXGI_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT, 4, U, true, true, false, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, 4, F, true, true, false, false},
    {DXGI_FORMAT_R32_FLOAT, VK_FORMAT_R32_SFLOAT, 4, F, true, true, false, false},
    {DXGI_FORMAT_R32_UINT, VK_FORMAT_R32_UINT, 4, U, true, true, false, false},
    {DXGI_FORMAT_R32_SINT, VK_FORMAT_R32_SINT, 4, S, true, true, false, false},
    {DXGI_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, 1, F, true, true, false, false},
    {DXGI_FORMAT_D32_FLOAT, VK_FORMAT_D32_SFLOAT, 4, O, false, false, true, false},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, 4, O, false, false, true, true},
};

}  // namespace

const PipelineFormat* FindPipelineFormat(DXGI_FORMAT format) {
  for (const PipelineFormat& entry : kFormats) {
    if (entry.dxgi == format) return &entry;
  }
  return nullptr;
}

const char* ComponentTypeName(ComponentType type) {
  switch (type) {
    case ComponentType::Float: return "float";
    case ComponentType::Sint: return "int";
    case ComponentType::Uint: return "uint";
    default: return "other";
  }
}

}  // namespace standin::d3d12
