// A Vulkan 1.3 device of its own (lavapipe) and HLSL compiled into the stand-in's code
// containers, so pipeline creation can be tested without the D3D12 device.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <common/root_signature_desc.h>
#include <common/shader_container.h>
#include <d3d12.h>

namespace pipeline_test {

struct VulkanContext {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
};

// One device for the whole binary: made at first use, kept until exit.
const VulkanContext& Vulkan();

// The stand-in compiler's code for HLSL source (written to a temporary file for
// D3DCompileFromFile). Empty when compilation fails (the message goes to the test log).
std::vector<uint8_t> Compile(const std::string& source, const char* entryPoint, standin::ShaderStage stage,
                             bool optimise = true);

// Descriptor-table parameters with one range each.
standin::RootParameter Table(standin::RangeType type, uint32_t baseRegister, uint32_t count = 1,
                             standin::ShaderVisibility visibility = standin::ShaderVisibility::All, uint32_t space = 0);

// The system's description: the five-element input layout, one target, D32 depth, the
// blend, rasterizer and depth-stencil values it sets.
struct SystemDesc {
  SystemDesc();
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  D3D12_INPUT_ELEMENT_DESC elements[5];
};

inline D3D12_SHADER_BYTECODE Code(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;  // no root signature or pipeline state left alive

  // A root signature object over desc; null (with a test failure) when creation fails.
  ID3D12RootSignature* MakeSignature(const standin::RootSignatureDesc& desc);
  HRESULT MakePipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, ID3D12PipelineState** state);
};

}  // namespace pipeline_test
