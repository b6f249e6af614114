#include "vulkan_requirements.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace standin::d3d12 {
namespace {

uint32_t MajorMinor(uint32_t version) {
  return VK_MAKE_API_VERSION(0, VK_API_VERSION_MAJOR(version), VK_API_VERSION_MINOR(version), 0);
}

std::string VersionText(uint32_t version) {
  return std::to_string(VK_API_VERSION_MAJOR(version)) + "." + std::to_string(VK_API_VERSION_MINOR(version));
}

void QueryGraphicsQueue(VkPhysicalDevice adapter, AdapterSupport* support) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(adapter, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(adapter, &count, families.data());
  for (uint32_t family = 0; family < count; ++family) {
    if (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      support->graphicsQueue = true;
      support->graphicsFamily = family;
      return;
    }
  }
}

void QueryExtensions(VkPhysicalDevice adapter, AdapterSupport* support) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(adapter, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(adapter, nullptr, &count, extensions.data());
  for (const VkExtensionProperties& extension : extensions) {
    if (std::strcmp(extension.extensionName, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME) == 0) {
      support->dynamicRenderingExtension = true;
    } else if (std::strcmp(extension.extensionName, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME) == 0) {
      support->extendedDynamicStateExtension = true;
    }
  }
}

// The feature structures handed over are those of the version in use and of the
// extensions the adapter offers, nothing else.
void QueryFeatures(VkPhysicalDevice adapter, AdapterSupport* support) {
  VkPhysicalDeviceVulkan13Features core13{};
  core13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceDynamicRenderingFeaturesKHR dynamicRendering{};
  dynamicRendering.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR;
  VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamicState{};
  dynamicState.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT;
  VkPhysicalDeviceVulkan12Features core12{};
  core12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  void** next = &core12.pNext;
  bool core = UsesVulkan13Core(*support);
  if (core) {
    *next = &core13;
  } else {
    if (support->dynamicRenderingExtension) {
      *next = &dynamicRendering;
      next = &dynamicRendering.pNext;
    }
    if (support->extendedDynamicStateExtension) *next = &dynamicState;
  }
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &core12;
  vkGetPhysicalDeviceFeatures2(adapter, &features);
  support->timelineSemaphore = core12.timelineSemaphore;
  // Vulkan 1.3 has extended dynamic state in its core without a feature to enable.
  support->dynamicRendering = core ? core13.dynamicRendering : dynamicRendering.dynamicRendering;
  support->extendedDynamicState = core || dynamicState.extendedDynamicState;
}

}  // namespace

AdapterSupport QueryAdapterSupport(VkPhysicalDevice adapter, uint32_t instanceVersion) {
  AdapterSupport support;
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(adapter, &properties);
  support.name = properties.deviceName;
  support.adapterVersion = MajorMinor(properties.apiVersion);
  support.apiVersion = std::min(support.adapterVersion, MajorMinor(instanceVersion));
  QueryGraphicsQueue(adapter, &support);
  if (support.apiVersion < VK_API_VERSION_1_2) return support;
  QueryExtensions(adapter, &support);
  QueryFeatures(adapter, &support);
  return support;
}

std::string FirstLackingRequirement(const AdapterSupport& support) {
  if (support.apiVersion < VK_API_VERSION_1_2) {
    std::string has = "it has " + VersionText(support.adapterVersion);
    if (support.apiVersion < support.adapterVersion) has += ", used as " + VersionText(support.apiVersion);
    return "Vulkan 1.2 (" + has + ")";
  }
  if (!support.graphicsQueue) return "a graphics queue";
  if (!support.timelineSemaphore) return "timeline semaphores";
  if (!support.dynamicRendering) return "dynamic rendering (Vulkan 1.3 or " VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME ")";
  if (!support.extendedDynamicState) {
    return "extended dynamic state (Vulkan 1.3 or " VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME ")";
  }
  return "";
}

}  // namespace standin::d3d12
