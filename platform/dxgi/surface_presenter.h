// Shows swap-chain buffers in an SDL window through a Vulkan surface: each Present blits
// the buffer (converting its format, e.g. to the surface's BGRA) to an acquired image.
// FIFO waits for the refresh (where the display has one); with TESSAROK_VSYNC=0 a
// non-waiting mode is used if offered.
#pragma once

#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

struct SDL_Window;

namespace standin::d3d12 {
class Device;
class Resource;
}  // namespace standin::d3d12

namespace standin::dxgi {

class SurfacePresenter {
 public:
  // Null (reason on stderr) when the window offers no usable surface.
  static std::unique_ptr<SurfacePresenter> Create(d3d12::Device* device, SDL_Window* window, VkExtent2D extent);
  ~SurfacePresenter();
  SurfacePresenter(const SurfacePresenter&) = delete;
  SurfacePresenter& operator=(const SurfacePresenter&) = delete;

  // False when nothing could be shown (a minimised window, a lost surface).
  bool Present(d3d12::Resource* buffer, bool waitForRefresh);

 private:
  static constexpr uint32_t kFramesInFlight = 2;

  SurfacePresenter(d3d12::Device* device, VkExtent2D extent);
  bool Initialise(SDL_Window* window);
  bool CreateSwapchain(bool waitForRefresh);
  void DestroySwapchain();
  void RecordBlit(VkCommandBuffer commands, d3d12::Resource* buffer, VkImage target);

  d3d12::Device* device_;
  VkExtent2D bufferExtent_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkSurfaceFormatKHR format_{};
  VkExtent2D extent_{};
  bool fifo_ = true;
  std::vector<VkImage> images_;
  std::vector<VkSemaphore> rendered_;  // one per image
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_[kFramesInFlight] = {};
  VkSemaphore acquired_[kFramesInFlight] = {};
  VkFence done_[kFramesInFlight] = {};
  uint32_t frame_ = 0;
};

}  // namespace standin::dxgi
