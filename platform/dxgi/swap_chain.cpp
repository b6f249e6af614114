/*
 * Runs the life of a swap chain from checked description to paced frames. Create validates the
 * request, builds the chain and its buffers, then attaches an optional window presenter and an
 * optional capture. Present hands the buffer at current_ to whichever of those exist, paces the
 * caller, and only then moves current_ on, so GetBuffer and the state check work on the same list
 * in the same order. The chain holds references on its factory, queue and buffers, and its
 * destructor gives them back once the device is idle.
 */
#include "swap_chain.h"

#include <thread>

#include <common/fault_injection.h>
#include <common/settings.h>
#include <common/validation.h>
#include <d3d12/command_queue.h>
#include <d3d12/device.h>
#include <d3d12/resource.h>
#include <win32/native_window.h>

#include "factory.h"
#include "frame_capture.h"
#include "surface_presenter.h"

namespace standin::dxgi {
namespace {

// The lower bound of two sits in Create, so an accepted chain has 2 to 16 buffers.
constexpr UINT kMaxBuffers = 16;
constexpr UINT kMaxSyncInterval = 4;
constexpr std::chrono::nanoseconds kRefreshPeriod{16'666'667};  // 60 Hz where no display paces us

// Reports the reason and yields the error in one expression, so a failed check can return it
// directly.
HRESULT Refuse(const char* call, const char* what) {
  ReportError("DXGI", call, "invalid-call", "%s", what);
  return DXGI_ERROR_INVALID_CALL;
}

bool IsFlipModel(DXGI_SWAP_EFFECT effect) {
  return effect == DXGI_SWAP_EFFECT_FLIP_DISCARD || effect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
}

bool IsSupportedFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM;
}

}  // namespace

// The two references taken here are matched in the destructor, which also runs when CreateBuffers
// fails.
SwapChain::SwapChain(Factory* factory, d3d12::CommandQueue* queue, const DXGI_SWAP_CHAIN_DESC& desc)
    : factory_(factory), queue_(queue), desc_(desc) {
  factory_->AddRef();
  queue_->AddRef();
}

SwapChain::~SwapChain() {
  // Submitted work may still read the buffers, so the device must be idle before capture,
  // presenter or buffers go. The queue is needed to reach the device, hence its release near the
  // end.
  vkDeviceWaitIdle(queue_->Owner()->Vulkan().Device());
  if (capture_) capture_->WriteLast();
  capture_.reset();
  presenter_.reset();
  for (d3d12::Resource* buffer : buffers_) buffer->Release();
  queue_->Release();
  factory_->Release();
}

// The checks run before anything is allocated, and out is written only on success.
HRESULT SwapChain::Create(Factory* factory, ID3D12CommandQueue* queue, const DXGI_SWAP_CHAIN_DESC& desc,
                          IDXGISwapChain** out) {
  const char* call = "IDXGIFactory::CreateSwapChain";
  if (!IsFlipModel(desc.SwapEffect)) return Refuse(call, "Direct3D 12 needs a flip-model swap effect");
  if (desc.BufferCount < 2 || desc.BufferCount > kMaxBuffers) return Refuse(call, "flip model needs 2 to 16 buffers");
  if (desc.SampleDesc.Count != 1) return Refuse(call, "flip-model buffers are not multisampled");
  if (!IsSupportedFormat(desc.BufferDesc.Format)) return Refuse(call, "the buffer format is not supported");
  if (!(desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT)) return Refuse(call, "buffers must be render targets");
  if (!win32::IsLiveWindow(desc.OutputWindow)) return Refuse(call, "OutputWindow is not a window");

  DXGI_SWAP_CHAIN_DESC sized = desc;
  // A zero dimension is taken from the client area, each on its own: 0 x 720 in a 1280 x 700
  // window gives 1280 x 720.
  if (sized.BufferDesc.Width == 0 || sized.BufferDesc.Height == 0) {
    RECT client{};
    GetClientRect(desc.OutputWindow, &client);
    if (sized.BufferDesc.Width == 0) sized.BufferDesc.Width = client.right - client.left;
    if (sized.BufferDesc.Height == 0) sized.BufferDesc.Height = client.bottom - client.top;
  }
  SwapChain* swapChain = new SwapChain(factory, d3d12::AsCommandQueue(queue), sized);
  if (!swapChain->CreateBuffers()) {
    swapChain->Release();
    return Refuse(call, "the buffers could not be created");
  }
  d3d12::Device* device = swapChain->queue_->Owner();
  VkExtent2D extent{sized.BufferDesc.Width, sized.BufferDesc.Height};
  // A missing native window or unusable surface leaves presenter_ null. That is not an error:
  // frames are still counted, captured and paced.
  if (SDL_Window* window = win32::NativeWindow(desc.OutputWindow)) {
    swapChain->presenter_ = SurfacePresenter::Create(device, window, extent);
  }
  const Settings& settings = GetSettings();
  if (!settings.capturePath.empty()) {
    swapChain->capture_ = FrameCapture::Create(device, extent, sized.BufferDesc.Format, settings.capturePath);
  }
  *out = swapChain;
  return S_OK;
}

// On failure the buffers already made stay in buffers_, where the destructor releases them.
bool SwapChain::CreateBuffers() {
  d3d12::Device* device = queue_->Owner();
  D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  D3D12_RESOURCE_DESC texture{};
  texture.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  texture.Width = desc_.BufferDesc.Width;
  texture.Height = desc_.BufferDesc.Height;
  texture.DepthOrArraySize = 1;
  texture.MipLevels = 1;
  texture.Format = desc_.BufferDesc.Format;
  texture.SampleDesc = {1, 0};
  texture.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  texture.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  for (UINT i = 0; i < desc_.BufferCount; ++i) {
    void* buffer = nullptr;
    // Buffers start in PRESENT, the state Present expects to find them in.
    if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &texture, D3D12_RESOURCE_STATE_PRESENT,
                                               nullptr, IID_ID3D12Resource, &buffer))) {
      return false;
    }
    buffers_.push_back(d3d12::AsResource(static_cast<ID3D12Resource*>(buffer)));
  }
  return true;
}

HRESULT SwapChain::GetParent(REFIID iid, void** parent) { return factory_->QueryInterface(iid, parent); }

// Answered by the queue the chain was created on, so its QueryInterface decides which interfaces
// can be had.
HRESULT SwapChain::GetDevice(REFIID iid, void** device) { return queue_->QueryInterface(iid, device); }

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID iid, void** surface) {
  STANDIN_RECORD(calls::Method(this, "GetBuffer", buffer, iid).Finds(surface, ObjectKind::Resource));
  const char* call = "IDXGISwapChain::GetBuffer";
  if (!surface) return Refuse(call, "the output pointer is null");
  *surface = nullptr;
  if (buffer >= buffers_.size()) return Refuse(call, "the buffer index is out of range");
  // QueryInterface gives the caller a reference of its own, separate from the chain's.
  return buffers_[buffer]->QueryInterface(iid, surface);
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
  if (!desc) return Refuse("IDXGISwapChain::GetDesc", "the output pointer is null");
  *desc = desc_;
  return S_OK;
}

HRESULT SwapChain::Present(UINT syncInterval, UINT flags) {
  STANDIN_RECORD(calls::Method(this, "Present", syncInterval, flags));
  const char* call = "IDXGISwapChain::Present";
  if (syncInterval > kMaxSyncInterval) return Refuse(call, "the sync interval is above 4");
  // A test present stops here, before the fault check, so it shows nothing and leaves the buffer
  // index and frame count alone.
  if (flags & DXGI_PRESENT_TEST) return S_OK;
  if (FaultDue(FaultPoint::Present)) return DXGI_ERROR_DEVICE_REMOVED;
  d3d12::Resource* buffer = buffers_[current_];
  // A wrong state is reported but does not stop the present.
  if (buffer->State() != D3D12_RESOURCE_STATE_PRESENT) {
    ReportError("DXGI", call, "present-state", "buffer %u is in state 0x%x, not PRESENT (COMMON)", current_,
                buffer->State());
  }
  const Settings& settings = GetSettings();
  bool waitForRefresh = syncInterval > 0 && settings.vsync;
  if (capture_) capture_->Record(buffer);
  // The result is ignored, so a minimised window does not stall the buffer rotation.
  if (presenter_) presenter_->Present(buffer, waitForRefresh);
  if (waitForRefresh) PaceFrame(syncInterval);
  // With three buffers the index runs 0, 1, 2, 0.
  current_ = (current_ + 1) % buffers_.size();
  ++presented_;
  // Equality makes the quit message go out once, and a setting of 0 turns it off.
  if (settings.framesBeforeQuit > 0 && presented_ == settings.framesBeforeQuit) {
    win32::PostQuitToWindowThread(desc_.OutputWindow, 0);
  }
  return S_OK;
}

// A 60 Hz floor under the surface's own pacing: where FIFO really waits for the display
// the interval has already passed and this returns at once; where the surface gives no
// pace (no window, a minimised one, Xvfb) it keeps the frame rate a display would set.
void SwapChain::PaceFrame(UINT syncInterval) {
  auto now = std::chrono::steady_clock::now();
  // At interval 1 with the last present at 100 ms, due is 116.67 ms. Arriving at 105 sleeps until
  // then; arriving at 130 restarts from 130, so the next is due at 146.67.
  auto due = lastPresent_ + kRefreshPeriod * syncInterval;
  if (due > now) {
    std::this_thread::sleep_until(due);
  } else {
    due = now;  // a late frame starts a new cadence
  }
  // Storing the due time rather than the wake-up time keeps oversleeping from adding up over
  // frames.
  lastPresent_ = due;
}

}  // namespace standin::dxgi
