// What the stand-in needs of a Vulkan adapter, and which of it a given adapter offers:
// Vulkan 1.2 with a graphics queue and timeline semaphores, plus dynamic rendering and
// extended dynamic state, from the 1.3 core where the adapter has 1.3 and from their
// extensions where it has 1.2 (as RenderDoc's layer reports every adapter).
#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

namespace standin::d3d12 {

struct AdapterSupport {
  std::string name;
  uint32_t adapterVersion = 0;  // major.minor, as the adapter reports it
  // The version the stand-in may use: the adapter's, capped by the one the instance asked for.
  uint32_t apiVersion = 0;
  bool graphicsQueue = false;
  uint32_t graphicsFamily = 0;
  bool dynamicRenderingExtension = false;      // VK_KHR_dynamic_rendering offered
  bool extendedDynamicStateExtension = false;  // VK_EXT_extended_dynamic_state offered
  bool dynamicRendering = false;               // the feature, from the core or the extension
  bool extendedDynamicState = false;
  bool timelineSemaphore = false;
};

// Queries the adapter as far as its version allows (no structure of a newer version is
// handed to it); instanceVersion is the version the instance was created for.
AdapterSupport QueryAdapterSupport(VkPhysicalDevice adapter, uint32_t instanceVersion);

// The first requirement the adapter lacks, worded for the no-adapter message; empty when it fits.
std::string FirstLackingRequirement(const AdapterSupport& support);

// Whether the device uses the 1.3 core for dynamic rendering and extended dynamic state
// rather than their extensions.
inline bool UsesVulkan13Core(const AdapterSupport& support) { return support.apiVersion >= VK_API_VERSION_1_3; }

}  // namespace standin::d3d12
