// The frame in the cheapest correct Vulkan: both passes' command buffers are recorded once,
// descriptor sets are written once, clears are load operations, and a frame is a 272-byte
// constant write plus two submissions with a CPU wait each. The second submission ends
// with a copy of the final image into a host buffer, standing in for the present.
#pragma once

#include "effect_compiler.h"
#include "gpu.h"
#include "scene_bytes.h"

#include <array>
#include <cstdint>

namespace baseline {

class Renderer {
 public:
  Renderer(const Gpu& gpu, const EffectCode& geometryEffect, const EffectCode& lightingEffect,
           const SceneBytes& scene);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void RenderFrame(int frameIndex);

  // What an effect reload costs at the least: new pipelines from freshly compiled code and
  // the two passes recorded again. The GPU is idle between frames.
  void ReplaceEffects(const EffectCode& geometryEffect, const EffectCode& lightingEffect);

  // RGBA8 rows of the last frame, top row first.
  const uint8_t* FinalPixels() const { return static_cast<const uint8_t*>(readback.mapped); }

 private:
  void CreateTargets();
  void CreateDescriptors();
  void CreatePipelines(const EffectCode& geometryEffect, const EffectCode& lightingEffect);
  void CreateCommands();
  void DestroyPipelines();
  void RecordGeometryPass();
  void RecordLightingPass();
  void SubmitAndWait(VkCommandBuffer commands);

  const Gpu& gpu;
  Buffer vertices;
  Buffer frameConstants;
  Buffer instances;
  Buffer readback;
  std::array<Image, 4> geometryTargets;
  Image depthTarget;
  Image finalImage;

  VkDescriptorSetLayout geometrySetLayout = VK_NULL_HANDLE;
  VkDescriptorSetLayout lightingSetLayout = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  VkDescriptorSet geometrySet = VK_NULL_HANDLE;
  VkDescriptorSet lightingSet = VK_NULL_HANDLE;
  VkPipelineLayout geometryLayout = VK_NULL_HANDLE;
  VkPipelineLayout lightingLayout = VK_NULL_HANDLE;
  VkPipeline geometryPipeline = VK_NULL_HANDLE;
  VkPipeline lightingPipeline = VK_NULL_HANDLE;

  VkCommandPool commandPool = VK_NULL_HANDLE;
  VkCommandBuffer geometryCommands = VK_NULL_HANDLE;
  VkCommandBuffer lightingCommands = VK_NULL_HANDLE;
  VkSemaphore timeline = VK_NULL_HANDLE;
  uint64_t timelineValue = 0;
};

}  // namespace baseline
