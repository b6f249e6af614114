// Draws through a created pipeline state on the fixture's device, with the viewport the
// command list sets (negative height), and reads the pixels back: front faces, the y
// direction, pixel centres and SV_Position.w as D3D defines them.
#include <cstring>
#include <functional>

#include <standin.h>

#include <d3d12/pipeline_state.h>

#include "pipeline_fixture.h"

namespace pipeline_test {
namespace {

constexpr uint32_t kSize = 8;

uint32_t MemoryType(VkMemoryPropertyFlags wanted, uint32_t allowed) {
  VkPhysicalDeviceMemoryProperties properties;
  vkGetPhysicalDeviceMemoryProperties(Vulkan().physical, &properties);
  for (uint32_t i = 0; i < properties.memoryTypeCount; i++) {
    if ((allowed & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  return 0;
}

// An RGBA32F colour target with a host-visible buffer it is copied into after the draw.
class Target {
 public:
  Target() {
    VkDevice device = Vulkan().device;
    VkImageCreateInfo image = {};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    image.extent = {kSize, kSize, 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    vkCreateImage(device, &image, nullptr, &image_);
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, image_, &requirements);
    imageMemory_ = Allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vkBindImageMemory(device, image_, imageMemory_, 0);
    VkImageViewCreateInfo view = {};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = image_;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = image.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCreateImageView(device, &view, nullptr, &view_);
    VkBufferCreateInfo buffer = {};
    buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    buffer.size = kSize * kSize * 16;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    vkCreateBuffer(device, &buffer, nullptr, &buffer_);
    vkGetBufferMemoryRequirements(device, buffer_, &requirements);
    bufferMemory_ = Allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkBindBufferMemory(device, buffer_, bufferMemory_, 0);
    VkCommandPoolCreateInfo pool = {};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.queueFamilyIndex = Vulkan().queueFamily;
    vkCreateCommandPool(device, &pool, nullptr, &pool_);
  }
  ~Target() {
    VkDevice device = Vulkan().device;
    vkDestroyCommandPool(device, pool_, nullptr);
    vkDestroyBuffer(device, buffer_, nullptr);
    vkFreeMemory(device, bufferMemory_, nullptr);
    vkDestroyImageView(device, view_, nullptr);
    vkDestroyImage(device, image_, nullptr);
    vkFreeMemory(device, imageMemory_, nullptr);
  }

  // Clears to zero, draws three vertices with the pipeline and reads the target back;
  // record adds commands before the draw.
  void Draw(const standin::d3d12::PipelineState& state,
            const std::function<void(VkCommandBuffer)>& record = [](VkCommandBuffer) {}) {
    VkCommandBufferAllocateInfo allocate = {};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = pool_;
    allocate.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(Vulkan().device, &allocate, &commands);
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(commands, &begin);
    Barrier(commands, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo colour = {};
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = view_;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering = {};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = {{0, 0}, {kSize, kSize}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &colour;
    vkCmdBeginRendering(commands, &rendering);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, state.Pipeline());
    VkViewport viewport = {0, float(kSize), float(kSize), -float(kSize), 0, 1};  // as the command list sets it
    VkRect2D scissor = {{0, 0}, {kSize, kSize}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
    vkCmdSetPrimitiveTopology(commands, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    VkDeviceSize offset = 0, stride = 0;  // strides are dynamic, so some buffer is bound
    vkCmdBindVertexBuffers2(commands, 0, 1, &buffer_, &offset, nullptr, &stride);
    record(commands);
    vkCmdDraw(commands, 3, 1, 0, 0);
    vkCmdEndRendering(commands);
    Barrier(commands, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy copy = {};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kSize, kSize, 1};
    vkCmdCopyImageToBuffer(commands, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer_, 1, &copy);
    vkEndCommandBuffer(commands);
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    vkQueueSubmit(Vulkan().queue, 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(Vulkan().queue);
    vkFreeCommandBuffers(Vulkan().device, pool_, 1, &commands);
    void* mapped = nullptr;
    vkMapMemory(Vulkan().device, bufferMemory_, 0, VK_WHOLE_SIZE, 0, &mapped);
    std::memcpy(pixels_, mapped, sizeof pixels_);
    vkUnmapMemory(Vulkan().device, bufferMemory_);
  }

  const float* Pixel(uint32_t x, uint32_t y) const { return pixels_[y][x]; }

 private:
  VkDeviceMemory Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags) {
    VkMemoryAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = MemoryType(flags, requirements.memoryTypeBits);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vkAllocateMemory(Vulkan().device, &info, nullptr, &memory);
    return memory;
  }
  void Barrier(VkCommandBuffer commands, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image_;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &barrier);
  }

  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory imageMemory_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory bufferMemory_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  float pixels_[kSize][kSize][4] = {};
};

// The upper-left half of the target as a triangle of clip-space w 2 and depth 0.5, its
// corners in the order given (clockwise on screen: top-left, top-right, bottom-left).
std::string HalfTriangle(const char* order) {
  return std::string("static const float2 corners[3] = { float2(-1, 1), float2(1, 1), float2(-1, -1) };\n"
                     "static const uint order[3] = { ") +
         order + " };\n"
                 "float4 VSMain(uint id : SV_VertexID) : SV_Position { return float4(corners[order[id]] * 2, 1, 2); }\n";
}

const std::string kPositionPixelShader =
    "float4 PSMain(float4 position : SV_Position) : SV_Target { return float4(position.w, position.z, position.x, 1); }";

struct Case {
  const char* name;
  const char* order;
  BOOL frontCounterClockwise;
  bool drawn;
};

TEST_F(PipelineTest, DrawsFollowD3DConventions) {
  const Case cases[] = {
      {"clockwise triangle, back faces culled", "0, 1, 2", FALSE, true},
      {"counter-clockwise triangle, back faces culled", "0, 2, 1", FALSE, false},
      {"counter-clockwise triangle with FrontCounterClockwise", "0, 2, 1", TRUE, true},
  };
  ID3D12RootSignature* signature = MakeSignature(standin::RootSignatureDesc());
  std::vector<uint8_t> ps = Compile(kPositionPixelShader, "PSMain", standin::ShaderStage::Pixel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> vs = Compile(HalfTriangle(c.order), "VSMain", standin::ShaderStage::Vertex);
    SystemDesc system;
    system.desc.pRootSignature = signature;
    system.desc.VS = Code(vs);
    system.desc.PS = Code(ps);
    system.desc.InputLayout = {nullptr, 0};
    system.desc.RTVFormats[0] = DXGI_FORMAT_R32G32B32A32_FLOAT;
    system.desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
    system.desc.RasterizerState.FrontCounterClockwise = c.frontCounterClockwise;
    ID3D12PipelineState* state = nullptr;
    ASSERT_EQ(MakePipeline(system.desc, &state), S_OK);
    Target target;
    target.Draw(*standin::d3d12::AsPipelineState(state));
    state->Release();

    const float* topLeft = target.Pixel(0, 0);
    const float* bottomRight = target.Pixel(kSize - 1, kSize - 1);
    EXPECT_EQ(bottomRight[3], 0.0f);  // outside the triangle
    if (c.drawn) {
      EXPECT_FLOAT_EQ(topLeft[0], 2.0f);  // SV_Position.w is the clip-space w
      EXPECT_FLOAT_EQ(topLeft[1], 0.5f);  // z/w
      EXPECT_FLOAT_EQ(topLeft[2], 0.5f);  // pixel centre
      EXPECT_FLOAT_EQ(target.Pixel(3, 0)[2], 3.5f);
    } else {
      EXPECT_EQ(topLeft[3], 0.0f);
    }
  }
  signature->Release();
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

// Root constants reach the shader as push constants at their parameter's offset.
TEST_F(PipelineTest, RootConstantsArriveAsPushConstants) {
  standin::RootSignatureDesc desc;
  for (uint32_t b = 0; b < 2; b++) {
    standin::RootParameter constants;
    constants.type = standin::RootParameterType::Constants32Bit;
    constants.shaderRegister = b;
    constants.num32BitValues = 4;
    desc.parameters.push_back(constants);
  }
  ID3D12RootSignature* signature = MakeSignature(desc);
  std::vector<uint8_t> vs = Compile(HalfTriangle("0, 1, 2"), "VSMain", standin::ShaderStage::Vertex);
  std::vector<uint8_t> ps = Compile(
      "cbuffer Tint : register(b1) { float4 tint; };\n"
      "float4 PSMain(float4 position : SV_Position) : SV_Target { return tint; }",
      "PSMain", standin::ShaderStage::Pixel);
  SystemDesc system;
  system.desc.pRootSignature = signature;
  system.desc.VS = Code(vs);
  system.desc.PS = Code(ps);
  system.desc.InputLayout = {nullptr, 0};
  system.desc.RTVFormats[0] = DXGI_FORMAT_R32G32B32A32_FLOAT;
  system.desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
  ID3D12PipelineState* state = nullptr;
  ASSERT_EQ(MakePipeline(system.desc, &state), S_OK);
  const standin::d3d12::PipelineState& pipeline = *standin::d3d12::AsPipelineState(state);
  EXPECT_EQ(pipeline.PushConstantStages(), VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT));
  EXPECT_EQ(pipeline.RootConstantsOffset(1), 16u);
  EXPECT_TRUE(pipeline.Tables().empty());
  const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  Target target;
  target.Draw(pipeline, [&](VkCommandBuffer commands) {
    vkCmdPushConstants(commands, pipeline.Layout(), pipeline.PushConstantStages(), pipeline.RootConstantsOffset(1),
                       sizeof tint, tint);
  });
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(target.Pixel(0, 0)[i], tint[i]);
  state->Release();
  signature->Release();
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

}  // namespace
}  // namespace pipeline_test
