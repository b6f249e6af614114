// DXGI formats as pipeline creation sees them: vertex attributes, colour and depth targets.
#pragma once

#include <cstdint>

#include <dxgiformat.h>
#include <vulkan/vulkan.h>

#include "spirv_reflect.h"

namespace standin::d3d12 {

struct PipelineFormat {
  DXGI_FORMAT dxgi = DXGI_FORMAT_UNKNOWN;
  VkFormat vulkan = VK_FORMAT_UNDEFINED;
  uint32_t bytes = 0;
  ComponentType componentType = ComponentType::Other;  // what a shader reads it as
  bool vertex = false;
  bool renderTarget = false;
  bool depth = false;
  bool stencil = false;
};

// The entry for a format, or null for one the stand-in does not know.
const PipelineFormat* FindPipelineFormat(DXGI_FORMAT format);

const char* ComponentTypeName(ComponentType type);

}  // namespace standin::d3d12
