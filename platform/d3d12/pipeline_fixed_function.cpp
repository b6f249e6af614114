#include "pipeline_fixed_function.h"

#include <string>

namespace standin::d3d12 {
namespace {

bool InRange(int value, int first, int last) { return value >= first && value <= last; }

std::string Field(const char* name, int index = -1) {
  return index < 0 ? name : std::string(name) + "[" + std::to_string(index) + "]";
}

bool ValidBlendTarget(const D3D12_RENDER_TARGET_BLEND_DESC& target, int index, PipelineFailure* failure) {
  std::string where = Field("BlendState.RenderTarget", index);
  if (target.LogicOpEnable) {
    return Fail(failure, "pipeline-desc", where + ".LogicOpEnable: logic operations are not supported by the stand-in");
  }
  if (!target.BlendEnable) return true;
  bool blends = InRange(target.SrcBlend, D3D12_BLEND_ZERO, D3D12_BLEND_SRC_ALPHA_SAT) &&
                InRange(target.DestBlend, D3D12_BLEND_ZERO, D3D12_BLEND_SRC_ALPHA_SAT) &&
                InRange(target.SrcBlendAlpha, D3D12_BLEND_ZERO, D3D12_BLEND_SRC_ALPHA_SAT) &&
                InRange(target.DestBlendAlpha, D3D12_BLEND_ZERO, D3D12_BLEND_SRC_ALPHA_SAT);
  bool ops = InRange(target.BlendOp, D3D12_BLEND_OP_ADD, D3D12_BLEND_OP_MAX) &&
             InRange(target.BlendOpAlpha, D3D12_BLEND_OP_ADD, D3D12_BLEND_OP_MAX);
  if (!blends) return Fail(failure, "pipeline-desc", where + " has an invalid blend factor");
  if (!ops) return Fail(failure, "pipeline-desc", where + " has an invalid blend operation");
  return true;
}

bool ValidStencilFace(const D3D12_DEPTH_STENCILOP_DESC& face, const char* name, PipelineFailure* failure) {
  bool ok = InRange(face.StencilFailOp, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_DECR) &&
            InRange(face.StencilDepthFailOp, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_DECR) &&
            InRange(face.StencilPassOp, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_DECR) &&
            InRange(face.StencilFunc, D3D12_COMPARISON_FUNC_NEVER, D3D12_COMPARISON_FUNC_ALWAYS);
  return ok || Fail(failure, "pipeline-desc", std::string("DepthStencilState.") + name + " is invalid");
}

VkBlendFactor BlendFactor(D3D12_BLEND blend) {
  switch (blend) {
    case D3D12_BLEND_ZERO: return VK_BLEND_FACTOR_ZERO;
    case D3D12_BLEND_ONE: return VK_BLEND_FACTOR_ONE;
    case D3D12_BLEND_SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case D3D12_BLEND_INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3D12_BLEND_SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3D12_BLEND_INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3D12_BLEND_DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case D3D12_BLEND_INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3D12_BLEND_DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case D3D12_BLEND_INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    default: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
  }
}

// D3D's operations, comparisons and stencil operations run in Vulkan's order from 1.
template <class Vk, class D3d>
Vk FromOne(D3d value) {
  return static_cast<Vk>(static_cast<int>(value) - 1);
}

VkStencilOpState StencilFace(const D3D12_DEPTH_STENCILOP_DESC& face, const D3D12_DEPTH_STENCIL_DESC& desc) {
  VkStencilOpState state = {};
  state.failOp = FromOne<VkStencilOp>(face.StencilFailOp);
  state.passOp = FromOne<VkStencilOp>(face.StencilPassOp);
  state.depthFailOp = FromOne<VkStencilOp>(face.StencilDepthFailOp);
  state.compareOp = FromOne<VkCompareOp>(face.StencilFunc);
  state.compareMask = desc.StencilReadMask;
  state.writeMask = desc.StencilWriteMask;
  return state;
}

}  // namespace

bool ValidateFixedFunction(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, PipelineFailure* failure) {
  const D3D12_RASTERIZER_DESC& rasterizer = desc.RasterizerState;
  if (rasterizer.FillMode != D3D12_FILL_MODE_SOLID && rasterizer.FillMode != D3D12_FILL_MODE_WIREFRAME) {
    return Fail(failure, "pipeline-desc", "RasterizerState.FillMode is invalid");
  }
  if (!InRange(rasterizer.CullMode, D3D12_CULL_MODE_NONE, D3D12_CULL_MODE_BACK)) {
    return Fail(failure, "pipeline-desc", "RasterizerState.CullMode is invalid");
  }
  if (rasterizer.ConservativeRaster != D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF || rasterizer.ForcedSampleCount != 0) {
    return Fail(failure, "pipeline-desc",
                "RasterizerState: conservative rasterization and forced sample counts are not supported by the stand-in");
  }
  const D3D12_DEPTH_STENCIL_DESC& depth = desc.DepthStencilState;
  if (depth.DepthEnable && !InRange(depth.DepthFunc, D3D12_COMPARISON_FUNC_NEVER, D3D12_COMPARISON_FUNC_ALWAYS)) {
    return Fail(failure, "pipeline-desc", "DepthStencilState.DepthFunc is invalid");
  }
  if (depth.DepthWriteMask != D3D12_DEPTH_WRITE_MASK_ZERO && depth.DepthWriteMask != D3D12_DEPTH_WRITE_MASK_ALL) {
    return Fail(failure, "pipeline-desc", "DepthStencilState.DepthWriteMask is invalid");
  }
  if (depth.StencilEnable && (!ValidStencilFace(depth.FrontFace, "FrontFace", failure) ||
                              !ValidStencilFace(depth.BackFace, "BackFace", failure))) {
    return false;
  }
  if (desc.BlendState.AlphaToCoverageEnable) {
    return Fail(failure, "pipeline-desc", "BlendState.AlphaToCoverageEnable needs multisampling, which the stand-in lacks");
  }
  int targets = desc.BlendState.IndependentBlendEnable ? static_cast<int>(desc.NumRenderTargets) : 1;
  for (int i = 0; i < targets; i++) {
    if (!ValidBlendTarget(desc.BlendState.RenderTarget[i], i, failure)) return false;
  }
  return true;
}

VkPipelineRasterizationStateCreateInfo RasterizationState(const D3D12_RASTERIZER_DESC& desc) {
  VkPipelineRasterizationStateCreateInfo state = {};
  state.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  state.depthClampEnable = desc.DepthClipEnable ? VK_FALSE : VK_TRUE;
  state.polygonMode = desc.FillMode == D3D12_FILL_MODE_WIREFRAME ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  state.cullMode = desc.CullMode == D3D12_CULL_MODE_BACK    ? VK_CULL_MODE_BACK_BIT
                   : desc.CullMode == D3D12_CULL_MODE_FRONT ? VK_CULL_MODE_FRONT_BIT
                                                            : VK_CULL_MODE_NONE;
  // The command list's viewport has a negative height, which flips the winding Vulkan sees
  // back to D3D's: D3D's clockwise front faces are Vulkan's clockwise ones.
  state.frontFace = desc.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  state.depthBiasEnable = desc.DepthBias != 0 || desc.SlopeScaledDepthBias != 0.0f;
  state.depthBiasConstantFactor = static_cast<float>(desc.DepthBias);
  state.depthBiasClamp = desc.DepthBiasClamp;
  state.depthBiasSlopeFactor = desc.SlopeScaledDepthBias;
  state.lineWidth = 1.0f;
  return state;
}

VkPipelineDepthStencilStateCreateInfo DepthStencilState(const D3D12_DEPTH_STENCIL_DESC& desc, bool hasDepth,
                                                        bool hasStencil) {
  VkPipelineDepthStencilStateCreateInfo state = {};
  state.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  state.depthTestEnable = desc.DepthEnable && hasDepth;
  state.depthWriteEnable = state.depthTestEnable && desc.DepthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL;
  state.depthCompareOp = state.depthTestEnable ? FromOne<VkCompareOp>(desc.DepthFunc) : VK_COMPARE_OP_ALWAYS;
  state.stencilTestEnable = desc.StencilEnable && hasStencil;
  if (state.stencilTestEnable) {
    state.front = StencilFace(desc.FrontFace, desc);
    state.back = StencilFace(desc.BackFace, desc);
  }
  state.minDepthBounds = 0.0f;
  state.maxDepthBounds = 1.0f;
  return state;
}

std::vector<VkPipelineColorBlendAttachmentState> BlendAttachments(const D3D12_BLEND_DESC& desc, UINT count,
                                                                  uint32_t written) {
  std::vector<VkPipelineColorBlendAttachmentState> attachments;
  for (UINT i = 0; i < count; i++) {
    const D3D12_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[desc.IndependentBlendEnable ? i : 0];
    VkPipelineColorBlendAttachmentState state = {};
    state.blendEnable = target.BlendEnable ? VK_TRUE : VK_FALSE;
    if (target.BlendEnable) {
      state.srcColorBlendFactor = BlendFactor(target.SrcBlend);
      state.dstColorBlendFactor = BlendFactor(target.DestBlend);
      state.colorBlendOp = FromOne<VkBlendOp>(target.BlendOp);
      state.srcAlphaBlendFactor = BlendFactor(target.SrcBlendAlpha);
      state.dstAlphaBlendFactor = BlendFactor(target.DestBlendAlpha);
      state.alphaBlendOp = FromOne<VkBlendOp>(target.BlendOpAlpha);
    }
    // D3D's R, G, B, A bits are Vulkan's.
    state.colorWriteMask = (written & (1u << i)) ? target.RenderTargetWriteMask & 0xf : 0;
    attachments.push_back(state);
  }
  return attachments;
}

VkPrimitiveTopology TopologyOf(D3D12_PRIMITIVE_TOPOLOGY_TYPE type) {
  switch (type) {
    case D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

}  // namespace standin::d3d12
