/*
 * Builds one graphics pipeline from an effect's compiled stages, the formats of its targets and a
 * fixed set of states. Shader stages come first, then the vertex layout, which is found by
 * matching the inputs reflected from the vertex shader against a table of known fields. The caller
 * owns the returned pipeline, while the shader modules made on the way are destroyed before
 * returning. An effect without a vertex stage, or one that reads an unknown input, ends the
 * process.
 */
#include "pipelines.h"

#include <string>

namespace baseline {
namespace {

struct VertexField {
  const char* semantic;
  VkFormat format;
  // In bytes from the start of the record. Each offset is the sum of the sizes before it: 12, then
  // 12 + 12 = 24, then 24 + 8 = 32, and the last 16 bytes end at 48.
  uint32_t offset;
};

// The 48-byte vertex record: position, normal, uv, colour.
constexpr VertexField kVertexFields[] = {
    {"POSITION", VK_FORMAT_R32G32B32_SFLOAT, 0},
    {"NORMAL", VK_FORMAT_R32G32B32_SFLOAT, 12},
    {"UV", VK_FORMAT_R32G32_SFLOAT, 24},
    {"COLOR", VK_FORMAT_R32G32B32A32_SFLOAT, 32},
};

// Takes a copy because it drops a trailing index 0: "COLOR0" matches "COLOR", whereas "COLOR1"
// matches nothing and is fatal. The size test keeps back() off an empty string.
const VertexField& FieldFor(std::string semantic) {
  if (semantic.size() > 1 && semantic.back() == '0') semantic.pop_back();
  for (const VertexField& field : kVertexFields) {
    if (semantic == field.semantic) return field;
  }
  Fail(("vertex shader reads an input with no vertex field: " + semantic).c_str());
}

// The location comes from the shader, the format and offset from the table. NORMAL at location 1,
// for example, becomes location 1, binding 0, three floats at offset 12. Fields the shader does
// not read get no attribute.
std::vector<VkVertexInputAttributeDescription> VertexAttributes(const StageCode& vertex) {
  std::vector<VkVertexInputAttributeDescription> attributes;
  for (const VertexInput& input : ReflectVertexInputs(vertex.spirv)) {
    const VertexField& field = FieldFor(input.semantic);
    attributes.push_back({input.location, 0, field.format, field.offset});
  }
  return attributes;
}

VkShaderModule CreateModule(const Gpu& gpu, const StageCode& code) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = code.spirv.size() * sizeof(uint32_t);
  info.pCode = code.spirv.data();
  VkShaderModule module = VK_NULL_HANDLE;
  Check(vkCreateShaderModule(gpu.device, &info, nullptr, &module), "vkCreateShaderModule");
  return module;
}

// The modules are kept beside the stage infos so that they can be destroyed once the pipeline
// exists.
struct ShaderStages {
  std::vector<VkPipelineShaderStageCreateInfo> infos;
  std::vector<VkShaderModule> modules;
};

void AddStage(const Gpu& gpu, const StageCode& code, VkShaderStageFlagBits stage, ShaderStages& stages) {
  // A missing geometry or pixel stage is simply left out of the pipeline.
  if (code.spirv.empty()) return;
  VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage = stage;
  info.module = CreateModule(gpu, code);
  // Points into the EffectCode, which must outlive the pipeline creation.
  info.pName = code.entryPoint.c_str();
  stages.infos.push_back(info);
  stages.modules.push_back(info.module);
}

}  // namespace

VkPipeline CreateEffectPipeline(const Gpu& gpu, const EffectCode& effect, VkPipelineLayout layout,
                                const TargetFormats& targets) {
  if (effect.vertex.spirv.empty()) Fail("effect has no vertex shader");
  ShaderStages stages;
  AddStage(gpu, effect.vertex, VK_SHADER_STAGE_VERTEX_BIT, stages);
  AddStage(gpu, effect.geometry, VK_SHADER_STAGE_GEOMETRY_BIT, stages);
  AddStage(gpu, effect.pixel, VK_SHADER_STAGE_FRAGMENT_BIT, stages);

  VkVertexInputBindingDescription binding{0, kVertexStride, VK_VERTEX_INPUT_RATE_VERTEX};
  std::vector<VkVertexInputAttributeDescription> attributes = VertexAttributes(effect.vertex);
  VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertexInput.vertexBindingDescriptionCount = 1;
  vertexInput.pVertexBindingDescriptions = &binding;
  vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vertexInput.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

  // A negative height puts clip-space +y at the top, as Direct3D's viewport does.
  VkViewport viewport{0.0f, float(kHeight), float(kWidth), -float(kHeight), 0.0f, 1.0f};
  // With y = 720 and height -720 the viewport maps clip-space y = 1 to 360 - 360 = 0, the top row.
  // The scissor is not flipped and keeps its origin at the top left.
  VkRect2D scissor{{0, 0}, {kWidth, kHeight}};
  VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewportState.viewportCount = 1;
  viewportState.pViewports = &viewport;
  viewportState.scissorCount = 1;
  viewportState.pScissors = &scissor;

  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_BACK_BIT;
  // Winding is judged after the viewport transform, so changing the sign of the viewport height
  // would cull the front faces instead.
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // Without a depth format both the test and the writes are off.
  depth.depthTestEnable = targets.depth != VK_FORMAT_UNDEFINED;
  depth.depthWriteEnable = depth.depthTestEnable;
  depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

  VkPipelineColorBlendAttachmentState blendTarget{};
  // A zeroed mask would write no channels at all; blending itself stays disabled.
  blendTarget.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                               VK_COLOR_COMPONENT_A_BIT;
  // One identical entry per colour target, because the count must equal the colour attachment
  // count given below.
  std::vector<VkPipelineColorBlendAttachmentState> blendTargets(targets.colors.size(), blendTarget);
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<uint32_t>(blendTargets.size());
  blend.pAttachments = blendTargets.data();

  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = static_cast<uint32_t>(targets.colors.size());
  rendering.pColorAttachmentFormats = targets.colors.data();
  rendering.depthAttachmentFormat = targets.depth;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  // Takes the place of a render pass. The formats must match the attachments in use when the
  // pipeline draws.
  info.pNext = &rendering;
  info.stageCount = static_cast<uint32_t>(stages.infos.size());
  info.pStages = stages.infos.data();
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewportState;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  Check(vkCreateGraphicsPipelines(gpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
        "vkCreateGraphicsPipelines");
  // The finished pipeline no longer needs its modules.
  for (VkShaderModule module : stages.modules) vkDestroyShaderModule(gpu.device, module, nullptr);
  return pipeline;
}

}  // namespace baseline
