/*
 * Draws a frame in two passes whose command buffers are recorded once and submitted again for each
 * frame. RenderFrame writes the constants into mapped memory, the geometry pass fills four float
 * targets, and the lighting pass samples them into the final image and copies that to a
 * host-visible buffer. The CPU waits after each submission, so a single set of constants, targets
 * and command buffers is enough, and nothing is in flight between frames. Resources, descriptors
 * and pipelines must exist before recording, since the command buffers refer to them. Replacing
 * the effects therefore means recording both passes again.
 */
#include "renderer.h"

#include "pipelines.h"

#include <cstring>

namespace baseline {
namespace {

// These formats are used both for the images in CreateTargets and for the pipelines in
// CreatePipelines, which have to agree.
constexpr VkFormat kGeometryFormat = VK_FORMAT_R32G32B32A32_SFLOAT;
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
constexpr VkFormat kFinalFormat = VK_FORMAT_R8G8B8A8_UNORM;
// Four bytes per pixel: 1280 * 720 * 4 = 3,686,400. The cast comes first, so the product is
// computed in 64 bits.
constexpr VkDeviceSize kFinalBytes = VkDeviceSize(kWidth) * kHeight * 4;
constexpr VkClearColorValue kWhite = {{1.0f, 1.0f, 1.0f, 1.0f}};
// Uniform buffers take bindings 0 and 1, so the textures start at 2. This must stay equal to
// kTextureBindingBase, which the compiler's register mapping uses.
constexpr uint32_t kUniformBindings = 2;

// The work in srcStage finishes before dstStage starts, and the layout changes in between. Passing
// UNDEFINED as the old layout lets the driver drop the contents, so it suits only images that are
// about to be cleared.
VkImageMemoryBarrier2 ImageBarrier(VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
                                   VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                   VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = srcStage;
  barrier.srcAccessMask = srcAccess;
  barrier.dstStageMask = dstStage;
  barrier.dstAccessMask = dstAccess;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  // No queue family takes over the image, as the renderer submits to a single queue.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspect, 0, 1, 0, 1};
  return barrier;
}

// The buffer barrier is optional. The lighting pass also uses the opposite case, a buffer barrier
// with no images.
void RecordBarriers(VkCommandBuffer commands, const VkImageMemoryBarrier2* images, uint32_t imageCount,
                    const VkBufferMemoryBarrier2* buffer = nullptr) {
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = imageCount;
  dependency.pImageMemoryBarriers = images;
  dependency.bufferMemoryBarrierCount = buffer ? 1 : 0;
  dependency.pBufferMemoryBarriers = buffer;
  vkCmdPipelineBarrier2(commands, &dependency);
}

VkRenderingAttachmentInfo ClearedColor(VkImageView view) {
  VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  attachment.imageView = view;
  // Must be the layout that the barrier before the pass leaves the image in.
  attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  // The results are needed after the pass, either sampled by the lighting pass or copied to the
  // readback buffer.
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.clearValue.color = kWhite;
  return attachment;
}

// Only stores the pointers, so the attachment structures must live until vkCmdBeginRendering has
// been called.
VkRenderingInfo FullScreenRendering(const VkRenderingAttachmentInfo* colors, uint32_t colorCount,
                                    const VkRenderingAttachmentInfo* depth) {
  VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
  rendering.renderArea = {{0, 0}, {kWidth, kHeight}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = colorCount;
  rendering.pColorAttachments = colors;
  rendering.pDepthAttachment = depth;
  return rendering;
}

// Binding numbers run without gaps. A textureCount of 0 gives just the two uniform buffers, and 4
// adds sampled images at bindings 2 to 5. The array has room for no more than four textures.
VkDescriptorSetLayout CreateSetLayout(const Gpu& gpu, uint32_t textureCount) {
  VkDescriptorSetLayoutBinding bindings[kUniformBindings + 4] = {};
  const uint32_t count = kUniformBindings + textureCount;
  for (uint32_t i = 0; i < count; ++i) {
    bindings[i].binding = i;
    bindings[i].descriptorType =
        i < kUniformBindings ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    bindings[i].descriptorCount = 1;
    // Lets each graphics stage read the bindings, including a geometry stage that only some
    // effects have.
    bindings[i].stageFlags = VK_SHADER_STAGE_ALL_GRAPHICS;
  }
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  info.bindingCount = count;
  info.pBindings = bindings;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  Check(vkCreateDescriptorSetLayout(gpu.device, &info, nullptr, &layout), "vkCreateDescriptorSetLayout");
  return layout;
}

VkPipelineLayout CreatePipelineLayout(const Gpu& gpu, VkDescriptorSetLayout setLayout) {
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = 1;
  info.pSetLayouts = &setLayout;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  Check(vkCreatePipelineLayout(gpu.device, &info, nullptr, &layout), "vkCreatePipelineLayout");
  return layout;
}

}  // namespace

// The order matters: descriptors refer to the buffers and target views, pipelines need the layouts
// made with the descriptors, and recording needs all of these plus the command buffers. The scene
// bytes are copied into the buffers, so the caller's data is not needed afterwards.
Renderer::Renderer(const Gpu& gpu, const EffectCode& geometryEffect, const EffectCode& lightingEffect,
                   const SceneBytes& scene)
    : gpu(gpu) {
  vertices = CreateHostBuffer(gpu, scene.vertices.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  std::memcpy(vertices.mapped, scene.vertices.data(), scene.vertices.size());
  // The instance records never change, so they are written once; only the constants move.
  instances = CreateHostBuffer(gpu, scene.instances.size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  std::memcpy(instances.mapped, scene.instances.data(), scene.instances.size());
  frameConstants = CreateHostBuffer(gpu, kFrameConstantsSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  // Bytes that WriteFrameConstants may leave unwritten, such as padding, then hold zero.
  std::memset(frameConstants.mapped, 0, kFrameConstantsSize);
  // Receives the final image at the end of the lighting pass.
  readback = CreateHostBuffer(gpu, kFinalBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  CreateTargets();
  CreateDescriptors();
  CreatePipelines(geometryEffect, lightingEffect);
  CreateCommands();
  RecordGeometryPass();
  RecordLightingPass();
}

// Waits for the GPU first, because destroying objects still in use is not allowed. Users go before
// what they use: the pipelines before their layouts, the descriptor pool before the set layouts
// and the images. Destroying the two pools also frees the command buffers and descriptor sets
// taken from them.
Renderer::~Renderer() {
  vkDeviceWaitIdle(gpu.device);
  vkDestroySemaphore(gpu.device, timeline, nullptr);
  vkDestroyCommandPool(gpu.device, commandPool, nullptr);
  DestroyPipelines();
  vkDestroyPipelineLayout(gpu.device, lightingLayout, nullptr);
  vkDestroyPipelineLayout(gpu.device, geometryLayout, nullptr);
  vkDestroyDescriptorPool(gpu.device, descriptorPool, nullptr);
  vkDestroyDescriptorSetLayout(gpu.device, lightingSetLayout, nullptr);
  vkDestroyDescriptorSetLayout(gpu.device, geometrySetLayout, nullptr);
  DestroyImage(gpu, finalImage);
  DestroyImage(gpu, depthTarget);
  for (Image& target : geometryTargets) DestroyImage(gpu, target);
  DestroyBuffer(gpu, readback);
  DestroyBuffer(gpu, frameConstants);
  DestroyBuffer(gpu, instances);
  DestroyBuffer(gpu, vertices);
}

// The usage flags follow the path of the data: the geometry targets are rendered and then sampled,
// the final image is rendered and then copied, and the depth target is only ever a depth
// attachment.
void Renderer::CreateTargets() {
  for (Image& target : geometryTargets) {
    target = CreateImage(gpu, kWidth, kHeight, kGeometryFormat,
                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
  }
  depthTarget = CreateImage(gpu, kWidth, kHeight, kDepthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                            VK_IMAGE_ASPECT_DEPTH_BIT);
  finalImage = CreateImage(gpu, kWidth, kHeight, kFinalFormat,
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT);
}

// Both sets see the same two uniform buffers, and the lighting set also sees the four geometry
// targets. The sets are written here once and not changed later, so the recorded command buffers
// stay valid.
void Renderer::CreateDescriptors() {
  geometrySetLayout = CreateSetLayout(gpu, 0);
  lightingSetLayout = CreateSetLayout(gpu, 4);
  geometryLayout = CreatePipelineLayout(gpu, geometrySetLayout);
  lightingLayout = CreatePipelineLayout(gpu, lightingSetLayout);

  // Sized exactly for the two sets: 2 * 2 = 4 uniform buffers and 4 images. A further set or
  // binding needs larger numbers here.
  VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * kUniformBindings},
                                  {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4}};
  VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  poolInfo.maxSets = 2;
  poolInfo.poolSizeCount = 2;
  poolInfo.pPoolSizes = sizes;
  Check(vkCreateDescriptorPool(gpu.device, &poolInfo, nullptr, &descriptorPool), "vkCreateDescriptorPool");

  // The order decides which set is which below: index 0 for geometry, index 1 for lighting.
  VkDescriptorSetLayout layouts[] = {geometrySetLayout, lightingSetLayout};
  VkDescriptorSet sets[2];
  VkDescriptorSetAllocateInfo allocInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocInfo.descriptorPool = descriptorPool;
  allocInfo.descriptorSetCount = 2;
  allocInfo.pSetLayouts = layouts;
  Check(vkAllocateDescriptorSets(gpu.device, &allocInfo, sets), "vkAllocateDescriptorSets");
  geometrySet = sets[0];
  lightingSet = sets[1];

  // The position in this array is the binding number, so the frame constants are b0 and the
  // instance records b1.
  VkDescriptorBufferInfo uniforms[] = {{frameConstants.buffer, 0, kFrameConstantsSize},
                                       {instances.buffer, 0, VK_WHOLE_SIZE}};
  VkDescriptorImageInfo textures[4];
  for (uint32_t i = 0; i < 4; ++i) {
    // No sampler is bound. The layout named here must be the one the lighting pass's barriers move
    // the targets into.
    textures[i] = {VK_NULL_HANDLE, geometryTargets[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  }
  VkWriteDescriptorSet writes[3] = {};
  // The destination binding stays 0 with a count of two, so each write runs on from binding 0 into
  // binding 1. Vulkan permits this because both bindings have the same type and stages.
  for (uint32_t i = 0; i < 2; ++i) {
    writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    writes[i].dstSet = sets[i];
    writes[i].descriptorCount = kUniformBindings;
    writes[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[i].pBufferInfo = uniforms;
  }
  // Starts at binding 2 and runs on through 5, so geometryTargets[i] becomes texture register t
  // followed by i; target 3, for instance, lands at 2 + 3 = 5.
  writes[2] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  writes[2].dstSet = lightingSet;
  writes[2].dstBinding = kTextureBindingBase;
  writes[2].descriptorCount = 4;
  writes[2].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  writes[2].pImageInfo = textures;
  vkUpdateDescriptorSets(gpu.device, 3, writes, 0, nullptr);
}

// Needs the pipeline layouts from CreateDescriptors. The formats must match, in number and order,
// the attachments that the two record functions bind.
void Renderer::CreatePipelines(const EffectCode& geometryEffect, const EffectCode& lightingEffect) {
  TargetFormats geometryTargetFormats{{kGeometryFormat, kGeometryFormat, kGeometryFormat, kGeometryFormat},
                                      kDepthFormat};
  geometryPipeline = CreateEffectPipeline(gpu, geometryEffect, geometryLayout, geometryTargetFormats);
  // The system's second pass binds, clears and depth-tests a depth buffer too (every effect's
  // pipeline tests depth), so the floor does the same work.
  lightingPipeline =
      CreateEffectPipeline(gpu, lightingEffect, lightingLayout, TargetFormats{{kFinalFormat}, kDepthFormat});
}

// The GPU must not be using the pipelines. The destructor waits for idle first, and ReplaceEffects
// relies on RenderFrame having waited for its last submission.
void Renderer::DestroyPipelines() {
  vkDestroyPipeline(gpu.device, lightingPipeline, nullptr);
  vkDestroyPipeline(gpu.device, geometryPipeline, nullptr);
  lightingPipeline = VK_NULL_HANDLE;
  geometryPipeline = VK_NULL_HANDLE;
}

// The recorded commands name the old pipelines, so both buffers have to be recorded again before
// the next submission. Targets, descriptors and layouts are kept, which means new effects must fit
// the same bindings and outputs. An effect without a vertex stage ends the process, as it does at
// start-up.
void Renderer::ReplaceEffects(const EffectCode& geometryEffect, const EffectCode& lightingEffect) {
  DestroyPipelines();
  CreatePipelines(geometryEffect, lightingEffect);
  // Resets both command buffers together. The pool is created without the flag for resetting
  // buffers singly, so beginning them again without this call would be invalid.
  Check(vkResetCommandPool(gpu.device, commandPool, 0), "vkResetCommandPool");
  RecordGeometryPass();
  RecordLightingPass();
}

// The pool must belong to the family of the queue that SubmitAndWait uses.
void Renderer::CreateCommands() {
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.queueFamilyIndex = gpu.queueFamily;
  Check(vkCreateCommandPool(gpu.device, &poolInfo, nullptr, &commandPool), "vkCreateCommandPool");
  VkCommandBuffer buffers[2];
  VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocInfo.commandPool = commandPool;
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandBufferCount = 2;
  Check(vkAllocateCommandBuffers(gpu.device, &allocInfo, buffers), "vkAllocateCommandBuffers");
  geometryCommands = buffers[0];
  lightingCommands = buffers[1];

  VkSemaphoreTypeCreateInfo typeInfo{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  // The initial value is left at zero, so the first value signalled has to be greater than that.
  typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  semaphoreInfo.pNext = &typeInfo;
  Check(vkCreateSemaphore(gpu.device, &semaphoreInfo, nullptr, &timeline), "vkCreateSemaphore");
}

// Recorded without the one-time-submit flag, because the same buffer is submitted for each frame.
// The effects can be replaced only by recording it anew.
void Renderer::RecordGeometryPass() {
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  Check(vkBeginCommandBuffer(geometryCommands, &begin), "vkBeginCommandBuffer");

  // Every target is cleared, so its previous contents (last frame's) are discarded.
  VkImageMemoryBarrier2 barriers[5];
  for (uint32_t i = 0; i < 4; ++i) {
    // The earlier use is the previous frame's lighting pass reading the targets in its fragment
    // shader. Waiting for those reads is enough, so no source access has to be made visible.
    barriers[i] = ImageBarrier(geometryTargets[i].image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0,
                               VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                               VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
  }
  // The previous writer is the last frame's lighting pass, which uses the same depth image. Its
  // late depth writes must be done before this pass clears and tests.
  barriers[4] = ImageBarrier(depthTarget.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                             VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                             VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT,
                             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                 VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
  RecordBarriers(geometryCommands, barriers, 5);

  VkRenderingAttachmentInfo colors[4];
  // The index here is the colour output of the pixel shader, and CreateDescriptors gives the
  // lighting pass the same index as a texture register.
  for (uint32_t i = 0; i < 4; ++i) colors[i] = ClearedColor(geometryTargets[i].view);
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  depth.imageView = depthTarget.view;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  // Nothing reads this depth after the pass, so it need not be stored.
  depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The far end of the depth range. With the LESS_OR_EQUAL test, a fragment at exactly 1.0 still
  // passes.
  depth.clearValue.depthStencil = {1.0f, 0};
  VkRenderingInfo rendering = FullScreenRendering(colors, 4, &depth);
  vkCmdBeginRendering(geometryCommands, &rendering);
  VkDeviceSize offset = 0;
  vkCmdBindPipeline(geometryCommands, VK_PIPELINE_BIND_POINT_GRAPHICS, geometryPipeline);
  vkCmdBindDescriptorSets(geometryCommands, VK_PIPELINE_BIND_POINT_GRAPHICS, geometryLayout, 0, 1, &geometrySet, 0,
                          nullptr);
  vkCmdBindVertexBuffers(geometryCommands, 0, 1, &vertices.buffer, &offset);
  // A single instanced draw covers the whole scene. The vertex buffer is shared by the instances,
  // and the records that tell them apart are in the uniform buffer at b1.
  vkCmdDraw(geometryCommands, kCubeVertexCount, kInstanceCount, 0, 0);
  vkCmdEndRendering(geometryCommands);
  Check(vkEndCommandBuffer(geometryCommands), "vkEndCommandBuffer");
}

// Relies on the geometry pass having been submitted first in the same frame: the barriers below
// expect its targets in the attachment layout, with contents worth keeping.
void Renderer::RecordLightingPass() {
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  Check(vkBeginCommandBuffer(lightingCommands, &begin), "vkBeginCommandBuffer");

  VkImageMemoryBarrier2 barriers[6];
  for (uint32_t i = 0; i < 4; ++i) {
    // The old layout is the real one rather than UNDEFINED, which would allow the geometry results
    // to be thrown away. The colour writes become visible to the fragment shader's reads.
    barriers[i] = ImageBarrier(geometryTargets[i].image, VK_IMAGE_ASPECT_COLOR_BIT,
                               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                               VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  }
  // The last use was the previous frame's copy to the readback buffer, which only read the image,
  // so waiting for the copy stage is sufficient.
  barriers[4] = ImageBarrier(finalImage.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                             VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, 0,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
  // The geometry pass's depth is not needed any more: the lighting pass clears and reuses it.
  barriers[5] = ImageBarrier(depthTarget.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                             VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                             VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT,
                             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                 VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
  RecordBarriers(lightingCommands, barriers, 6);

  VkRenderingAttachmentInfo color = ClearedColor(finalImage.view);
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  depth.imageView = depthTarget.view;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depth.clearValue.depthStencil = {1.0f, 0};
  VkRenderingInfo rendering = FullScreenRendering(&color, 1, &depth);
  vkCmdBeginRendering(lightingCommands, &rendering);
  VkDeviceSize offset = 0;
  vkCmdBindPipeline(lightingCommands, VK_PIPELINE_BIND_POINT_GRAPHICS, lightingPipeline);
  vkCmdBindDescriptorSets(lightingCommands, VK_PIPELINE_BIND_POINT_GRAPHICS, lightingLayout, 0, 1, &lightingSet, 0,
                          nullptr);
  vkCmdBindVertexBuffers(lightingCommands, 0, 1, &vertices.buffer, &offset);
  // One instance of the same vertex data, so the area it covers depends on the lighting effect's
  // vertex shader. Pixels it does not reach keep the white clear colour.
  vkCmdDraw(lightingCommands, kCubeVertexCount, 1, 0, 0);
  vkCmdEndRendering(lightingCommands);

  // The copy to host memory stands in for the present.
  VkImageMemoryBarrier2 toCopy = ImageBarrier(
      finalImage.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
      VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
  RecordBarriers(lightingCommands, &toCopy, 1);
  // The row length and image height stay zero, meaning tightly packed rows of 1280 * 4 = 5120
  // bytes. Pixel (x, y) is therefore at byte y * 5120 + x * 4, and the copy fills exactly
  // kFinalBytes.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {kWidth, kHeight, 1};
  vkCmdCopyImageToBuffer(lightingCommands, finalImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer,
                         1, &region);
  // Makes the copied bytes visible to the CPU. Waiting on the semaphore alone does not do that,
  // even though the memory is coherent.
  VkBufferMemoryBarrier2 toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
  toHost.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
  toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = readback.buffer;
  toHost.size = VK_WHOLE_SIZE;
  RecordBarriers(lightingCommands, nullptr, 0, &toHost);
  Check(vkEndCommandBuffer(lightingCommands), "vkEndCommandBuffer");
}

// Runs one command buffer to completion before returning. Each call signals the next value of the
// timeline: if timelineValue is 4 on entry, this submission signals 5 and the wait is for 5. The
// values must keep rising, so the counter is not reset, not even by ReplaceEffects.
void Renderer::SubmitAndWait(VkCommandBuffer commands) {
  VkCommandBufferSubmitInfo commandInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  commandInfo.commandBuffer = commands;
  VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signal.semaphore = timeline;
  signal.value = ++timelineValue;
  // Signals only after the whole command buffer is done, including the copy and the host barrier.
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commandInfo;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  Check(vkQueueSubmit2(gpu.queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit2");

  VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  wait.semaphoreCount = 1;
  wait.pSemaphores = &timeline;
  // The member still holds the value signalled above, as nothing changes it in between.
  wait.pValues = &timelineValue;
  // There is no practical time limit, so a slow frame is waited for; an error such as a lost
  // device ends the process through Check.
  Check(vkWaitSemaphores(gpu.device, &wait, UINT64_MAX), "vkWaitSemaphores");
}

// The constants can be overwritten in place because the previous call waited for the GPU to finish
// reading them. They must be written before the first submission, which makes earlier host writes
// visible to the device. The geometry pass has to come first, since the lighting pass samples its
// targets. On return the readback buffer holds this frame's pixels.
void Renderer::RenderFrame(int frameIndex) {
  WriteFrameConstants(frameIndex, frameConstants.mapped);
  SubmitAndWait(geometryCommands);
  SubmitAndWait(lightingCommands);
}

}  // namespace baseline
