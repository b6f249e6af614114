/*
 * Brings up Vulkan without a window and creates buffers and images, each with a memory block of
 * its own. The Gpu constructor runs a fixed chain: instance, physical device and queue family,
 * logical device, queue, memory properties. The create functions then use that device and pick a
 * memory type from the stored properties. Their failures go through Check or Fail, which end the
 * process, so callers receive complete objects and need no error paths. Buffers and images must be
 * destroyed before the Gpu they came from.
 */
#include "gpu.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace baseline {

// Anything but VK_SUCCESS is fatal, including positive status codes such as VK_TIMEOUT. The exit
// does not unwind the stack, so the destructors of local objects do not run.
void Check(VkResult result, const char* what) {
  if (result != VK_SUCCESS) {
    std::fprintf(stderr, "baseline: %s failed (VkResult %d)\n", what, static_cast<int>(result));
    std::exit(1);
  }
}

void Fail(const char* what) {
  std::fprintf(stderr, "baseline: %s\n", what);
  std::exit(1);
}

namespace {

// No extensions are requested, surface extensions included, as nothing is presented to a window.
VkInstance CreateInstance() {
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "tessarok-baseline";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  Check(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance");
  return instance;
}

// Writes family only on success, so a rejected device leaves the caller's value alone. A graphics
// family can also do transfers, which the readback copy relies on.
bool FindGraphicsQueue(VkPhysicalDevice physicalDevice, uint32_t& family) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
  for (uint32_t i = 0; i < count; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      family = i;
      return true;
    }
  }
  return false;
}

// The first Vulkan 1.3 device with a graphics queue: lavapipe on a machine without a GPU.
VkPhysicalDevice PickPhysicalDevice(VkInstance instance, uint32_t& family) {
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  for (VkPhysicalDevice candidate : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(candidate, &properties);
    if (properties.apiVersion >= VK_API_VERSION_1_3 && FindGraphicsQueue(candidate, family)) {
      std::fprintf(stderr, "baseline: device %s\n", properties.deviceName);
      return candidate;
    }
  }
  Fail("no Vulkan 1.3 device with a graphics queue");
}

// The features are requested without a query first; if the device lacks one, vkCreateDevice fails
// and Check ends the process.
VkDevice CreateDevice(VkPhysicalDevice physicalDevice, uint32_t family) {
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queueInfo.queueFamilyIndex = family;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;

  VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  // Allows rendering without render pass objects, which the pipelines and vkCmdBeginRendering
  // need.
  features13.dynamicRendering = VK_TRUE;
  // Needed for vkCmdPipelineBarrier2 and vkQueueSubmit2.
  features13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  features12.timelineSemaphore = VK_TRUE;
  features12.pNext = &features13;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  // Needed as soon as an effect has a geometry stage.
  features.features.geometryShader = VK_TRUE;
  // The chain runs from features to features12 to features13. All three are locals and must live
  // until vkCreateDevice returns.
  features.pNext = &features12;

  // The shaders carry HLSL user-semantic decorations, which these extensions allow.
  const char* const extensions[] = {VK_GOOGLE_HLSL_FUNCTIONALITY_1_EXTENSION_NAME,
                                    VK_GOOGLE_DECORATE_STRING_EXTENSION_NAME};
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queueInfo;
  info.enabledExtensionCount = 2;
  info.ppEnabledExtensionNames = extensions;
  VkDevice device = VK_NULL_HANDLE;
  Check(vkCreateDevice(physicalDevice, &info, nullptr, &device), "vkCreateDevice");
  return device;
}

// The size comes from the requirements and may exceed what the caller asked for. Callers bind at
// offset 0, so alignment needs no handling here.
VkDeviceMemory Allocate(const Gpu& gpu, const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted) {
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = gpu.MemoryType(requirements.memoryTypeBits, wanted);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  Check(vkAllocateMemory(gpu.device, &info, nullptr, &memory), "vkAllocateMemory");
  return memory;
}

}  // namespace

Gpu::Gpu() {
  instance = CreateInstance();
  physicalDevice = PickPhysicalDevice(instance, queueFamily);
  device = CreateDevice(physicalDevice, queueFamily);
  vkGetDeviceQueue(device, queueFamily, 0, &queue);
  // MemoryType reads this copy, so it must be filled before the first buffer or image is created.
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
}

// The device goes before the instance it came from. The queue and the physical device are not
// destroyed separately.
Gpu::~Gpu() {
  vkDestroyDevice(device, nullptr);
  vkDestroyInstance(instance, nullptr);
}

// Returns the first type that the resource permits and that has all the wanted flags, not just
// some. With allowedTypes 0b0110 and flags found only on type 2, type 0 fails the mask, type 1
// fails the flags and 2 is returned.
uint32_t Gpu::MemoryType(uint32_t allowedTypes, VkMemoryPropertyFlags wanted) const {
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((allowedTypes & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  Fail("no suitable memory type");
}

Buffer CreateHostBuffer(const Gpu& gpu, VkDeviceSize size, VkBufferUsageFlags usage) {
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  Buffer buffer;
  Check(vkCreateBuffer(gpu.device, &info, nullptr, &buffer.buffer), "vkCreateBuffer");
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(gpu.device, buffer.buffer, &requirements);
  buffer.memory =
      Allocate(gpu, requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  Check(vkBindBufferMemory(gpu.device, buffer.buffer, buffer.memory, 0), "vkBindBufferMemory");
  Check(vkMapMemory(gpu.device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &buffer.mapped), "vkMapMemory");
  return buffer;
}

// Freeing the memory also ends its mapping. The GPU must have finished with the buffer; afterwards
// the handles are null, so a second call has no effect.
void DestroyBuffer(const Gpu& gpu, Buffer& buffer) {
  vkDestroyBuffer(gpu.device, buffer.buffer, nullptr);
  vkFreeMemory(gpu.device, buffer.memory, nullptr);
  buffer = Buffer{};
}

Image CreateImage(const Gpu& gpu, uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect) {
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The image has no defined contents or usable layout yet, so its first use needs a barrier out
  // of UNDEFINED.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  Image image;
  Check(vkCreateImage(gpu.device, &info, nullptr, &image.image), "vkCreateImage");
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(gpu.device, image.image, &requirements);
  image.memory = Allocate(gpu, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  Check(vkBindImageMemory(gpu.device, image.image, image.memory, 0), "vkBindImageMemory");

  VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  viewInfo.image = image.image;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = format;
  // One mip level and one layer, as created above. The aspect has to suit the format, such as
  // depth for a depth format.
  viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
  // The view needs an image with memory already bound, so this comes last.
  Check(vkCreateImageView(gpu.device, &viewInfo, nullptr, &image.view), "vkCreateImageView");
  return image;
}

void DestroyImage(const Gpu& gpu, Image& image) {
  vkDestroyImageView(gpu.device, image.view, nullptr);
  vkDestroyImage(gpu.device, image.image, nullptr);
  vkFreeMemory(gpu.device, image.memory, nullptr);
  image = Image{};
}

}  // namespace baseline
