// Matching by semantic, as the platform does: input layout elements to the vertex shader's
// inputs, and each stage's inputs to the previous stage's outputs.
#pragma once

#include <vector>

#include <d3d12.h>
#include <vulkan/vulkan.h>

#include "pipeline_stages.h"

namespace standin::d3d12 {

struct VertexInput {
  std::vector<VkVertexInputBindingDescription> bindings;  // binding = InputSlot
  std::vector<VkVertexInputAttributeDescription> attributes;
};

// Elements the vertex shader does not read are ignored; an input with no element fails.
bool BuildVertexInput(const D3D12_INPUT_LAYOUT_DESC& layout, const PipelineStage& vertex, VertexInput* input,
                      PipelineFailure* failure);

// Every non-system input of consumer must be an output of producer; the consumer's
// locations are rewritten to the producer's.
bool LinkStages(const PipelineStage& producer, PipelineStage& consumer, PipelineFailure* failure);

}  // namespace standin::d3d12
