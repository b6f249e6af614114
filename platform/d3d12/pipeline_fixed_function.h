// The description's fixed-function state, checked and translated to Vulkan with D3D's
// conventions (clockwise front faces under the command list's flipped viewport).
#pragma once

#include <vector>

#include <d3d12.h>
#include <vulkan/vulkan.h>

#include "pipeline_stages.h"

namespace standin::d3d12 {

bool ValidateFixedFunction(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, PipelineFailure* failure);

VkPipelineRasterizationStateCreateInfo RasterizationState(const D3D12_RASTERIZER_DESC& desc);
VkPipelineDepthStencilStateCreateInfo DepthStencilState(const D3D12_DEPTH_STENCIL_DESC& desc, bool hasDepth,
                                                        bool hasStencil);
// written: bit i set when the pixel shader writes SV_Target i. Targets it does not write
// keep their contents (a Vulkan attachment without an output would become undefined).
std::vector<VkPipelineColorBlendAttachmentState> BlendAttachments(const D3D12_BLEND_DESC& desc, UINT count,
                                                                  uint32_t written);
VkPrimitiveTopology TopologyOf(D3D12_PRIMITIVE_TOPOLOGY_TYPE type);

}  // namespace standin::d3d12
