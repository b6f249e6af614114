#include "vulkan_functions.h"

namespace standin::d3d12 {
namespace {

template <typename Function>
bool Load(VkDevice device, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(vkGetDeviceProcAddr(device, name));
  return *function != nullptr;
}

}  // namespace

bool LoadVulkanFunctions(VkDevice device, bool core13, VulkanFunctions* functions) {
  bool loaded = Load(device, core13 ? "vkCmdBeginRendering" : "vkCmdBeginRenderingKHR", &functions->cmdBeginRendering);
  loaded &= Load(device, core13 ? "vkCmdEndRendering" : "vkCmdEndRenderingKHR", &functions->cmdEndRendering);
  loaded &= Load(device, core13 ? "vkCmdSetPrimitiveTopology" : "vkCmdSetPrimitiveTopologyEXT",
                 &functions->cmdSetPrimitiveTopology);
  loaded &= Load(device, core13 ? "vkCmdBindVertexBuffers2" : "vkCmdBindVertexBuffers2EXT",
                 &functions->cmdBindVertexBuffers2);
  return loaded;
}

}  // namespace standin::d3d12
