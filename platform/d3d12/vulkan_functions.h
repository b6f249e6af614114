// The device commands the stand-in takes from Vulkan 1.3, loaded once when the device is
// made: the core entry points on a 1.3 device, their extensions' aliases on a 1.2 one.
// (Calling the 1.3 names through the loader on a 1.2 device would reach no driver code.)
#pragma once

#include <vulkan/vulkan.h>

namespace standin::d3d12 {

struct VulkanFunctions {
  PFN_vkCmdBeginRendering cmdBeginRendering = nullptr;
  PFN_vkCmdEndRendering cmdEndRendering = nullptr;
  PFN_vkCmdSetPrimitiveTopology cmdSetPrimitiveTopology = nullptr;
  PFN_vkCmdBindVertexBuffers2 cmdBindVertexBuffers2 = nullptr;
};

// False when the device lacks one of them.
bool LoadVulkanFunctions(VkDevice device, bool core13, VulkanFunctions* functions);

}  // namespace standin::d3d12
