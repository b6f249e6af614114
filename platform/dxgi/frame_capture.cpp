#include "frame_capture.h"

#include <cstdio>
#include <vector>

#include <png.h>

#include <d3d12/device.h>
#include <d3d12/resource.h>

namespace standin::dxgi {

bool IsNumberedPattern(const std::string& pattern) {
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < pattern.size() && (pattern[j] == '0' || pattern[j] == '-' || pattern[j] == ' ' || pattern[j] == '+'))
      ++j;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
    if (j >= pattern.size() || pattern[j] != 'd') return false;
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

FrameCapture::FrameCapture(d3d12::Device* device, VkExtent2D extent, DXGI_FORMAT format, const std::string& pattern)
    : device_(device), extent_(extent), format_(format), pattern_(pattern), numbered_(IsNumberedPattern(pattern)) {}

FrameCapture::~FrameCapture() {
  VkDevice device = device_->Vulkan().Device();
  if (done_) vkDestroyFence(device, done_, nullptr);
  if (pool_) vkDestroyCommandPool(device, pool_, nullptr);
  if (buffer_) vkDestroyBuffer(device, buffer_, nullptr);
  if (memory_) vkFreeMemory(device, memory_, nullptr);
}

std::unique_ptr<FrameCapture> FrameCapture::Create(d3d12::Device* device, VkExtent2D extent, DXGI_FORMAT format,
                                                   const std::string& pattern) {
  std::unique_ptr<FrameCapture> capture(new FrameCapture(device, extent, format, pattern));
  if (!capture->Initialise()) {
    std::fprintf(stderr, "DXGI stand-in: frame capture to %s could not be set up\n", pattern.c_str());
    return nullptr;
  }
  return capture;
}

bool FrameCapture::Initialise() {
  d3d12::VulkanContext& vulkan = device_->Vulkan();
  VkDevice device = vulkan.Device();
  void* mapped = nullptr;
  if (!vulkan.CreateMappedBuffer(VkDeviceSize(extent_.width) * extent_.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                 VK_MEMORY_PROPERTY_HOST_CACHED_BIT, &buffer_, &memory_, &mapped)) {
    return false;
  }
  pixels_ = static_cast<const uint8_t*>(mapped);

  pool_ = vulkan.CreateCommandPool(VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT);
  if (!pool_ || !vulkan.AllocatePrimaryCommandBuffers(pool_, 1, &commands_)) return false;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  return vkCreateFence(device, &fenceInfo, nullptr, &done_) == VK_SUCCESS;
}

void FrameCapture::Record(d3d12::Resource* buffer) {
  VkDevice device = device_->Vulkan().Device();
  vkResetCommandBuffer(commands_, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands_, &begin);
  VkMemoryBarrier before{};
  before.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  before.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  before.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &before, 0,
                       nullptr, 0, nullptr);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {extent_.width, extent_.height, 1};
  vkCmdCopyImageToBuffer(commands_, buffer->Image(), VK_IMAGE_LAYOUT_GENERAL, buffer_, 1, &copy);
  VkMemoryBarrier after{};
  after.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  after.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  after.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &after, 0, nullptr,
                       0, nullptr);
  vkEndCommandBuffer(commands_);
  d3d12::Device::SubmitBatch batch;
  batch.commandBuffers = &commands_;
  batch.commandBufferCount = 1;
  batch.fence = done_;
  if (!device_->Submit(batch)) return;
  vkWaitForFences(device, 1, &done_, VK_TRUE, UINT64_MAX);
  vkResetFences(device, 1, &done_);
  hasFrame_ = true;
  if (numbered_) {
    char path[4096];
    std::snprintf(path, sizeof path, pattern_.c_str(), static_cast<int>(frames_));
    WritePng(path);
  }
  ++frames_;
}

void FrameCapture::WriteLast() {
  if (!numbered_ && hasFrame_) WritePng(pattern_);
}

bool FrameCapture::WritePng(const std::string& path) const {
  size_t count = size_t(extent_.width) * extent_.height;
  std::vector<uint8_t> rgba(pixels_, pixels_ + count * 4);
  if (format_ == DXGI_FORMAT_B8G8R8A8_UNORM) {
    for (size_t i = 0; i < count; ++i) std::swap(rgba[i * 4], rgba[i * 4 + 2]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = extent_.width;
  image.height = extent_.height;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "DXGI stand-in: could not write %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

}  // namespace standin::dxgi
