// The flip-model swap chain on a headless window: buffers, their states, Present, and
// the TESSAROK_FRAMES / TESSAROK_CAPTURE settings (run in a child process, since
// settings are read once per process).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <png.h>

#include <dxgi1_4.h>
#include <windows.h>

#include "support/readback.h"
#include "support/child_test.h"

namespace {

using testsupport::Rgba;

template <class T>
void** Out(T** pointer) {
  return reinterpret_cast<void**>(pointer);
}

HWND MakeWindow() {
  static WNDCLASSEXA windowClass = {sizeof(WNDCLASSEXA), 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, "swap chain test", nullptr};
  static const ATOM registered = RegisterClassExA(&windowClass);
  (void)registered;
  return CreateWindowExA(0, "swap chain test", "swap chain test", WS_OVERLAPPEDWINDOW, 0, 0, 1280, 720, nullptr,
                         nullptr, nullptr, nullptr);
}

using testsupport::Transition;

class SwapChainTest : public testsupport::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    window = MakeWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_1, IID_ID3D12Device, Out(&device)), S_OK);
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    ASSERT_EQ(device->CreateCommandQueue(&queueDesc, IID_ID3D12CommandQueue, Out(&queue)), S_OK);
    device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator, Out(&allocator));
    device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr, IID_ID3D12GraphicsCommandList,
                              Out(&list));
    list->Close();
    device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, Out(&fence));
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    device->CreateDescriptorHeap(&heapDesc, IID_ID3D12DescriptorHeap, Out(&rtvHeap));

    ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory4, Out(&factory)), S_OK);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {1280, 720, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    IDXGISwapChain* created = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(queue, &desc, &created), S_OK);
    ASSERT_EQ(created->QueryInterface(IID_IDXGISwapChain3, Out(&swapChain)), S_OK);
    created->Release();
    EXPECT_EQ(factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER), S_OK);
    for (UINT i = 0; i < 2; ++i) {
      ASSERT_EQ(swapChain->GetBuffer(i, IID_ID3D12Resource, Out(&buffers[i])), S_OK);
      D3D12_CPU_DESCRIPTOR_HANDLE handle = rtvHeap->GetCPUDescriptorHandleForHeapStart();
      handle.ptr += i * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
      device->CreateRenderTargetView(buffers[i], nullptr, handle);
      rtvs[i] = handle;
    }
  }

  void TearDown() override {
    for (ID3D12Resource* buffer : buffers) {
      if (buffer) buffer->Release();
    }
    if (swapChain) swapChain->Release();
    if (factory) factory->Release();
    if (rtvHeap) rtvHeap->Release();
    if (fence) fence->Release();
    if (list) list->Release();
    if (allocator) allocator->Release();
    if (queue) queue->Release();
    if (device) device->Release();
    StandinTest::TearDown();
  }

  // The system's swap-chain pass without a draw: PRESENT -> RENDER_TARGET, clear, back.
  void ClearPass(UINT index, const Rgba& color, bool returnToPresent = true) {
    allocator->Reset();
    list->Reset(allocator, nullptr);
    D3D12_RESOURCE_BARRIER there =
        Transition(buffers[index], D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_RESOURCE_BARRIER back =
        Transition(buffers[index], D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    list->ResourceBarrier(1, &there);
    list->OMSetRenderTargets(1, &rtvs[index], FALSE, nullptr);
    list->ClearRenderTargetView(rtvs[index], color.data(), 0, nullptr);
    if (returnToPresent) list->ResourceBarrier(1, &back);
    list->Close();
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    queue->Signal(fence, ++fenceValue);
    fence->SetEventOnCompletion(fenceValue, nullptr);
  }

  HWND window = nullptr;
  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  UINT64 fenceValue = 0;
  ID3D12DescriptorHeap* rtvHeap = nullptr;
  IDXGIFactory4* factory = nullptr;
  IDXGISwapChain3* swapChain = nullptr;
  ID3D12Resource* buffers[2] = {};
  D3D12_CPU_DESCRIPTOR_HANDLE rtvs[2] = {};
};

const Rgba kTeal{0, 0.5f, 0.5f, 1};

TEST_F(SwapChainTest, BuffersAreTwoDistinctRgba8TexturesThatAlternateStrictly) {
  D3D12_RESOURCE_DESC desc = buffers[0]->GetDesc();
  EXPECT_EQ(desc.Width, 1280u);
  EXPECT_EQ(desc.Height, 720u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_NE(buffers[0], buffers[1]);
  std::vector<UINT> order;
  for (int frame = 0; frame < 4; ++frame) {
    order.push_back(swapChain->GetCurrentBackBufferIndex());
    EXPECT_EQ(swapChain->Present(1, 0), S_OK);
  }
  EXPECT_EQ(order, (std::vector<UINT>{0, 1, 0, 1}));
}

TEST_F(SwapChainTest, SwapChainPassLeavesTheBufferInPresentStateWithItsColour) {
  ClearPass(0, kTeal);
  EXPECT_EQ(swapChain->Present(1, 0), S_OK);
  EXPECT_TRUE(testsupport::AllTexelsNear(testsupport::ReadBack(device, queue, buffers[0], D3D12_RESOURCE_STATE_PRESENT),
                                         kTeal, 1.0f / 255));
}

TEST_F(SwapChainTest, PresentOfABufferStillInRenderTargetStateIsReported) {
  ClearPass(0, kTeal, false);
  swapChain->Present(1, 0);
  ExpectErrors("present-state", 1);
  // Put it back so the teardown starts from a consistent state.
  allocator->Reset();
  list->Reset(allocator, nullptr);
  D3D12_RESOURCE_BARRIER back =
      Transition(buffers[0], D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
  list->ResourceBarrier(1, &back);
  list->Close();
  ID3D12CommandList* lists[] = {list};
  queue->ExecuteCommandLists(1, lists);
  queue->Signal(fence, ++fenceValue);
  fence->SetEventOnCompletion(fenceValue, nullptr);
}

TEST_F(SwapChainTest, SwapChainsAreMadeOnlyOnACommandQueue) {
  DXGI_SWAP_CHAIN_DESC desc{};
  swapChain->GetDesc(&desc);
  IDXGISwapChain* other = nullptr;
  EXPECT_EQ(factory->CreateSwapChain(device, &desc, &other), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(other, nullptr);
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  EXPECT_EQ(factory->CreateSwapChain(queue, &desc, &other), DXGI_ERROR_INVALID_CALL);
  ExpectErrors("invalid-call", 2);
}

// ---- Settings, each in a child process of this binary ----

TEST_F(SwapChainTest, DISABLED_PresentTealFrames) {
  for (int frame = 0; frame < 3; ++frame) {
    ClearPass(swapChain->GetCurrentBackBufferIndex(), Rgba{kTeal[0], kTeal[1], frame / 255.0f, 1});
    swapChain->Present(1, 0);
  }
  MSG message{};
  bool quit = false;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) quit = quit || message.message == WM_QUIT;
  if (std::getenv("EXPECT_QUIT")) {
    EXPECT_TRUE(quit) << "TESSAROK_FRAMES=3 posts a quit after the third Present";
  }
}

struct Png {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<uint8_t> rgba;
};

Png ReadPng(const std::string& path) {
  Png png;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
  image.format = PNG_FORMAT_RGBA;
  png.width = image.width;
  png.height = image.height;
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) png.rgba.clear();
  return png;
}

std::string TemporaryDirectory() {
  char pattern[] = "/tmp/tessarok-capture-XXXXXX";
  return mkdtemp(pattern);
}

TEST(SwapChainSettingsTest, CaptureWritesTheLastPresentedImageAndFramesPostsTheQuit) {
  std::string directory = TemporaryDirectory();
  std::string path = directory + "/last.png";
  ASSERT_EQ(testsupport::RunChildTest("SwapChainTest.DISABLED_PresentTealFrames",
                     {"TESSAROK_CAPTURE=" + path, "TESSAROK_FRAMES=3", "EXPECT_QUIT=1"}),
            0);
  Png png = ReadPng(path);
  ASSERT_EQ(png.width, 1280u);
  ASSERT_EQ(png.height, 720u);
  ASSERT_FALSE(png.rgba.empty());
  const uint8_t expected[4] = {0, 128, 2, 255};  // the third frame
  for (size_t pixel : {size_t(0), size_t(1279), size_t(1280 * 719), size_t(1280 * 720 - 1)}) {
    for (int channel = 0; channel < 4; ++channel) {
      EXPECT_NEAR(png.rgba[pixel * 4 + channel], expected[channel], 1) << "pixel " << pixel << " channel " << channel;
    }
  }
  std::remove(path.c_str());
  rmdir(directory.c_str());
}

TEST(SwapChainSettingsTest, NumberedCaptureWritesEveryFrameFromZero) {
  std::string directory = TemporaryDirectory();
  ASSERT_EQ(testsupport::RunChildTest("SwapChainTest.DISABLED_PresentTealFrames", {"TESSAROK_CAPTURE=" + directory + "/frame%02d.png"}),
            0);
  for (int frame = 0; frame < 3; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame%02d.png", frame);
    Png png = ReadPng(directory + name);
    ASSERT_EQ(png.width, 1280u) << name;
    ASSERT_FALSE(png.rgba.empty()) << name;
    EXPECT_NEAR(png.rgba[2], frame, 1) << name;
    std::remove((directory + name).c_str());
  }
  rmdir(directory.c_str());
}

}  // namespace
