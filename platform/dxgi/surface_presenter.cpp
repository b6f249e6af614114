#include "surface_presenter.h"

#include <cstdio>

#include <SDL_vulkan.h>

#include <d3d12/device.h>
#include <d3d12/resource.h>

namespace standin::dxgi {
namespace {

VkSurfaceFormatKHR PickFormat(VkPhysicalDevice physical, VkSurfaceKHR surface) {
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
  for (const VkSurfaceFormatKHR& format : formats) {
    if (format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM) return format;
  }
  return formats.empty() ? VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR} : formats[0];
}

VkPresentModeKHR PickMode(VkPhysicalDevice physical, VkSurfaceKHR surface, bool waitForRefresh) {
  if (waitForRefresh) return VK_PRESENT_MODE_FIFO_KHR;
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, modes.data());
  for (VkPresentModeKHR mode : modes) {
    if (mode == VK_PRESENT_MODE_IMMEDIATE_KHR || mode == VK_PRESENT_MODE_MAILBOX_KHR) return mode;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

}  // namespace

SurfacePresenter::SurfacePresenter(d3d12::Device* device, VkExtent2D extent) : device_(device), bufferExtent_(extent) {}

SurfacePresenter::~SurfacePresenter() {
  d3d12::VulkanContext& vulkan = device_->Vulkan();
  VkDevice device = vulkan.Device();
  vkDeviceWaitIdle(device);
  DestroySwapchain();
  for (uint32_t i = 0; i < kFramesInFlight; ++i) {
    if (acquired_[i]) vkDestroySemaphore(device, acquired_[i], nullptr);
    if (done_[i]) vkDestroyFence(device, done_[i], nullptr);
  }
  if (pool_) vkDestroyCommandPool(device, pool_, nullptr);
  if (surface_) vkDestroySurfaceKHR(vulkan.Instance(), surface_, nullptr);
}

std::unique_ptr<SurfacePresenter> SurfacePresenter::Create(d3d12::Device* device, SDL_Window* window,
                                                           VkExtent2D extent) {
  std::unique_ptr<SurfacePresenter> presenter(new SurfacePresenter(device, extent));
  if (!presenter->Initialise(window)) {
    std::fprintf(stderr, "DXGI stand-in: no Vulkan surface on the window; presenting without a display\n");
    return nullptr;
  }
  return presenter;
}

bool SurfacePresenter::Initialise(SDL_Window* window) {
  d3d12::VulkanContext& vulkan = device_->Vulkan();
  if (!vulkan.HasSwapchain()) return false;
  if (!SDL_Vulkan_CreateSurface(window, vulkan.Instance(), &surface_)) return false;
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(vulkan.PhysicalDevice(), vulkan.QueueFamily(), surface_, &supported);
  if (!supported) return false;
  VkDevice device = vulkan.Device();
  pool_ = vulkan.CreateCommandPool(VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT);
  if (!pool_ || !vulkan.AllocatePrimaryCommandBuffers(pool_, kFramesInFlight, commands_)) return false;
  for (uint32_t i = 0; i < kFramesInFlight; ++i) {
    VkSemaphoreCreateInfo semaphoreInfo{};
    semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (vkCreateSemaphore(device, &semaphoreInfo, nullptr, &acquired_[i]) != VK_SUCCESS) return false;
    if (vkCreateFence(device, &fenceInfo, nullptr, &done_[i]) != VK_SUCCESS) return false;
  }
  return CreateSwapchain(true);
}

bool SurfacePresenter::CreateSwapchain(bool waitForRefresh) {
  d3d12::VulkanContext& vulkan = device_->Vulkan();
  VkDevice device = vulkan.Device();
  VkSurfaceCapabilitiesKHR capabilities;
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vulkan.PhysicalDevice(), surface_, &capabilities);
  format_ = PickFormat(vulkan.PhysicalDevice(), surface_);
  if (format_.format == VK_FORMAT_UNDEFINED) return false;
  extent_ = capabilities.currentExtent.width == UINT32_MAX ? bufferExtent_ : capabilities.currentExtent;
  if (extent_.width == 0 || extent_.height == 0) return false;  // minimised: nothing to show
  uint32_t imageCount = capabilities.minImageCount + 1;
  if (capabilities.maxImageCount && imageCount > capabilities.maxImageCount) imageCount = capabilities.maxImageCount;

  VkSwapchainKHR old = swapchain_;
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  info.minImageCount = imageCount;
  info.imageFormat = format_.format;
  info.imageColorSpace = format_.colorSpace;
  info.imageExtent = extent_;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = capabilities.currentTransform;
  info.compositeAlpha = (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  info.presentMode = PickMode(vulkan.PhysicalDevice(), surface_, waitForRefresh);
  info.clipped = VK_TRUE;
  info.oldSwapchain = old;
  VkResult result = vkCreateSwapchainKHR(device, &info, nullptr, &swapchain_);
  if (old) {
    vkDeviceWaitIdle(device);
    vkDestroySwapchainKHR(device, old, nullptr);
    for (VkSemaphore semaphore : rendered_) vkDestroySemaphore(device, semaphore, nullptr);
    rendered_.clear();
  }
  if (result != VK_SUCCESS) {
    swapchain_ = VK_NULL_HANDLE;
    return false;
  }
  fifo_ = waitForRefresh;
  uint32_t count = 0;
  vkGetSwapchainImagesKHR(device, swapchain_, &count, nullptr);
  images_.resize(count);
  vkGetSwapchainImagesKHR(device, swapchain_, &count, images_.data());
  for (uint32_t i = 0; i < count; ++i) {
    VkSemaphoreCreateInfo semaphoreInfo{};
    semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore;
    vkCreateSemaphore(device, &semaphoreInfo, nullptr, &semaphore);
    rendered_.push_back(semaphore);
  }
  return true;
}

void SurfacePresenter::DestroySwapchain() {
  VkDevice device = device_->Vulkan().Device();
  for (VkSemaphore semaphore : rendered_) vkDestroySemaphore(device, semaphore, nullptr);
  rendered_.clear();
  if (swapchain_) vkDestroySwapchainKHR(device, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  images_.clear();
}

void SurfacePresenter::RecordBlit(VkCommandBuffer commands, d3d12::Resource* buffer, VkImage target) {
  VkImageMemoryBarrier toCopy{};
  toCopy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  toCopy.srcAccessMask = 0;
  toCopy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toCopy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toCopy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toCopy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toCopy.image = target;
  toCopy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkMemoryBarrier earlier{};
  earlier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  earlier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  earlier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &earlier, 0,
                       nullptr, 1, &toCopy);
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.srcOffsets[1] = {int32_t(bufferExtent_.width), int32_t(bufferExtent_.height), 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstOffsets[1] = {int32_t(extent_.width), int32_t(extent_.height), 1};
  vkCmdBlitImage(commands, buffer->Image(), VK_IMAGE_LAYOUT_GENERAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                 &blit, VK_FILTER_NEAREST);
  VkImageMemoryBarrier toPresent = toCopy;
  toPresent.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toPresent.dstAccessMask = 0;
  toPresent.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toPresent.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                       0, nullptr, 1, &toPresent);
}

bool SurfacePresenter::Present(d3d12::Resource* buffer, bool waitForRefresh) {
  d3d12::VulkanContext& vulkan = device_->Vulkan();
  VkDevice device = vulkan.Device();
  if (!swapchain_ || fifo_ != waitForRefresh) {
    vkDeviceWaitIdle(device);
    if (!CreateSwapchain(waitForRefresh)) return false;
  }
  vkWaitForFences(device, 1, &done_[frame_], VK_TRUE, UINT64_MAX);
  uint32_t index = 0;
  VkResult acquired = vkAcquireNextImageKHR(device, swapchain_, UINT64_MAX, acquired_[frame_], VK_NULL_HANDLE, &index);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    vkDeviceWaitIdle(device);
    CreateSwapchain(waitForRefresh);  // the window changed; this frame is dropped
    return false;
  }
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) return false;
  vkResetFences(device, 1, &done_[frame_]);
  VkCommandBuffer commands = commands_[frame_];
  vkResetCommandBuffer(commands, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands, &begin);
  RecordBlit(commands, buffer, images_[index]);
  vkEndCommandBuffer(commands);

  d3d12::Device::SubmitBatch batch;
  batch.commandBuffers = &commands;
  batch.commandBufferCount = 1;
  batch.wait = acquired_[frame_];
  batch.waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  batch.signal = rendered_[index];
  batch.fence = done_[frame_];
  device_->Submit(batch);

  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &rendered_[index];
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &index;
  VkResult presented;
  {
    std::lock_guard<std::mutex> lock(vulkan.QueueMutex());
    presented = vkQueuePresentKHR(vulkan.Queue(), &present);
  }
  if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
    vkDeviceWaitIdle(device);
    CreateSwapchain(waitForRefresh);
  }
  frame_ = (frame_ + 1) % kFramesInFlight;
  return true;
}

}  // namespace standin::dxgi
