// TESSAROK_CAPTURE: presented images copied back from the GPU and written as RGBA8 PNG
// files, top row first: the last one when the swap chain is released, or every one when
// the file name holds a %d (numbered from 0).
#pragma once

#include <memory>
#include <string>

#include <vulkan/vulkan.h>

#include <dxgi1_4.h>

namespace standin::d3d12 {
class Device;
class Resource;
}  // namespace standin::d3d12

namespace standin::dxgi {

class FrameCapture {
 public:
  static std::unique_ptr<FrameCapture> Create(d3d12::Device* device, VkExtent2D extent, DXGI_FORMAT format,
                                              const std::string& pattern);
  ~FrameCapture();
  FrameCapture(const FrameCapture&) = delete;
  FrameCapture& operator=(const FrameCapture&) = delete;

  // Copies the buffer (after all work submitted so far) into host memory.
  void Record(d3d12::Resource* buffer);
  void WriteLast();

 private:
  FrameCapture(d3d12::Device* device, VkExtent2D extent, DXGI_FORMAT format, const std::string& pattern);
  bool Initialise();
  bool WritePng(const std::string& path) const;

  d3d12::Device* device_;
  VkExtent2D extent_;
  DXGI_FORMAT format_;
  std::string pattern_;
  bool numbered_;
  long frames_ = 0;
  bool hasFrame_ = false;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  const uint8_t* pixels_ = nullptr;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence done_ = VK_NULL_HANDLE;
};

// True when the name holds exactly one %d conversion (flags and width allowed) and no
// other conversion, so it can safely number files.
bool IsNumberedPattern(const std::string& pattern);

}  // namespace standin::dxgi
