// The device commands the stand-in takes from Vulkan 1.3, loaded once when the device is
// made: the core entry points on a 1.3 device, their extensions' aliases on a 1.2 one.
// (On a 1.2 device the 1.3 names need not lead anywhere: a layer that offers 1.2, as
// RenderDoc's does, need not implement them.)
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
