// The Vulkan instance, device and queue of the baseline, and the few resource kinds it
// creates. Everything is created once, before the first frame.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace baseline {

// Ends the process with a message on stderr when a Vulkan call fails: a benchmark that
// measured a broken frame would be worse than none.
void Check(VkResult result, const char* what);
[[noreturn]] void Fail(const char* what);

class Gpu {
 public:
  Gpu();
  ~Gpu();
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  uint32_t MemoryType(uint32_t allowedTypes, VkMemoryPropertyFlags wanted) const;

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  VkPhysicalDeviceMemoryProperties memory{};
};

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
};

struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

// Host-visible, coherent and mapped for its whole life.
Buffer CreateHostBuffer(const Gpu& gpu, VkDeviceSize size, VkBufferUsageFlags usage);
void DestroyBuffer(const Gpu& gpu, Buffer& buffer);

Image CreateImage(const Gpu& gpu, uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect);
void DestroyImage(const Gpu& gpu, Image& image);

}  // namespace baseline
