#include "pipeline_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <d3dcompiler.h>
#include <standin.h>

#include <d3d12/pipeline_state.h>
#include <d3d12/root_signature.h>
#include <d3dcompiler/hlsl_compiler.h>

namespace pipeline_test {
namespace {

VulkanContext MakeVulkan() {
  // The compile server is forked before the device and its driver threads exist, as in
  // D3D12CreateDevice: a fork taken while another thread holds an allocator lock (the
  // sanitizers' allocator has no fork handler) leaves the child hung at its first malloc.
  standin::d3dcompiler::StartCompileServer();
  VulkanContext context;
  VkApplicationInfo app = {};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instanceInfo = {};
  instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instanceInfo.pApplicationInfo = &app;
  if (vkCreateInstance(&instanceInfo, nullptr, &context.instance) != VK_SUCCESS) return context;
  uint32_t count = 1;
  vkEnumeratePhysicalDevices(context.instance, &count, &context.physical);
  if (!context.physical) return context;

  VkPhysicalDeviceVulkan13Features features13 = {};
  features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  features13.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceFeatures2 features = {};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &features13;
  features.features.geometryShader = VK_TRUE;
  features.features.samplerAnisotropy = VK_TRUE;
  features.features.depthClamp = VK_TRUE;
  features.features.fillModeNonSolid = VK_TRUE;
  features.features.independentBlend = VK_TRUE;
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo = {};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = 0;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo deviceInfo = {};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.pNext = &features;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  if (vkCreateDevice(context.physical, &deviceInfo, nullptr, &context.device) == VK_SUCCESS) {
    vkGetDeviceQueue(context.device, 0, 0, &context.queue);
  }
  return context;
}

// Destroys the device when the test binary exits.
struct OwnedVulkan {
  VulkanContext context = MakeVulkan();
  ~OwnedVulkan() {
    if (context.device) vkDestroyDevice(context.device, nullptr);
    if (context.instance) vkDestroyInstance(context.instance, nullptr);
  }
};

// Shader model 5.1: some cases bind registers in other spaces.
const char* TargetOf(standin::ShaderStage stage) {
  switch (stage) {
    case standin::ShaderStage::Geometry: return "gs_5_1";
    case standin::ShaderStage::Pixel: return "ps_5_1";
    default: return "vs_5_1";
  }
}

}  // namespace

const VulkanContext& Vulkan() {
  static OwnedVulkan vulkan;
  return vulkan.context;
}

std::vector<uint8_t> Compile(const std::string& source, const char* entryPoint, standin::ShaderStage stage,
                             bool optimise) {
  std::string path = ::testing::TempDir() + "pipeline_test_" + std::to_string(getpid()) + ".hlsl";
  std::ofstream(path) << source;
  std::u16string widePath(path.begin(), path.end());
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  D3DCompileFromFile(widePath.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, entryPoint, TargetOf(stage),
                     optimise ? 0 : D3DCOMPILE_SKIP_OPTIMIZATION, 0, &code, &errors);
  std::remove(path.c_str());
  std::vector<uint8_t> bytes;
  if (code) {
    const uint8_t* first = static_cast<const uint8_t*>(code->GetBufferPointer());
    bytes.assign(first, first + code->GetBufferSize());
    code->Release();
  } else {
    ADD_FAILURE() << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "no code and no message");
  }
  if (errors) errors->Release();
  return bytes;
}

standin::RootParameter Table(standin::RangeType type, uint32_t baseRegister, uint32_t count,
                             standin::ShaderVisibility visibility, uint32_t space) {
  standin::RootParameter parameter;
  parameter.type = standin::RootParameterType::DescriptorTable;
  parameter.visibility = visibility;
  standin::DescriptorRange range;
  range.type = type;
  range.numDescriptors = count;
  range.baseRegister = baseRegister;
  range.space = space;
  parameter.ranges.push_back(range);
  return parameter;
}

SystemDesc::SystemDesc()
    : elements{{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
               {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
               {"UV", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
               {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
               {"SV_InstanceID", 0, DXGI_FORMAT_R32_UINT, 1, 0, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1}} {
  D3D12_RENDER_TARGET_BLEND_DESC target = {FALSE, FALSE, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_DEST_ALPHA,
                                           D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE, D3D12_BLEND_ZERO, D3D12_BLEND_OP_ADD,
                                           D3D12_LOGIC_OP_NOOP, D3D12_COLOR_WRITE_ENABLE_ALL};
  for (D3D12_RENDER_TARGET_BLEND_DESC& entry : desc.BlendState.RenderTarget) entry = target;
  desc.SampleMask = 0xffffffff;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_BACK;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.DepthStencilState.DepthEnable = TRUE;
  desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
  desc.DepthStencilState.StencilReadMask = 0xff;
  desc.DepthStencilState.StencilWriteMask = 0xff;
  D3D12_DEPTH_STENCILOP_DESC face = {D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                     D3D12_COMPARISON_FUNC_ALWAYS};
  desc.DepthStencilState.FrontFace = face;
  desc.DepthStencilState.BackFace = face;
  desc.InputLayout = {elements, 5};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
  desc.SampleDesc = {1, 0};
}

void PipelineTest::SetUp() {
  ASSERT_NE(Vulkan().device, VK_NULL_HANDLE) << "no Vulkan 1.3 device";
  standin::ResetValidationErrors();
}

void PipelineTest::TearDown() {
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::RootSignature), 0);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::PipelineState), 0);
}

ID3D12RootSignature* PipelineTest::MakeSignature(const standin::RootSignatureDesc& desc) {
  std::vector<uint8_t> blob = standin::SerializeRootSignature(desc);
  ID3D12RootSignature* signature = nullptr;
  EXPECT_EQ(standin::d3d12::RootSignature::Create(nullptr, blob.data(), blob.size(), IID_ID3D12RootSignature,
                                                   reinterpret_cast<void**>(&signature)),
            S_OK);
  return signature;
}

HRESULT PipelineTest::MakePipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, ID3D12PipelineState** state) {
  return standin::d3d12::PipelineState::Create(nullptr, Vulkan().device, &desc, IID_ID3D12PipelineState,
                                                reinterpret_cast<void**>(state));
}

}  // namespace pipeline_test
