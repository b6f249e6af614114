// IDXGISwapChain3 in the flip model. The swap chain owns its buffers as ordinary
// ID3D12Resource textures, so they take turns strictly 0, 1, 0, 1 whatever the window
// system does; Present copies the current one to the window (or only paces the frame
// when there is no window) and to the capture file when one is asked for.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <common/com_object.h>

namespace standin::d3d12 {
class CommandQueue;
class Resource;
}  // namespace standin::d3d12

namespace standin::dxgi {

class Factory;
class FrameCapture;
class SurfacePresenter;

class SwapChain final : public ComObject<IDXGISwapChain3, ObjectKind::SwapChain> {
 public:
  static HRESULT Create(Factory* factory, ID3D12CommandQueue* queue, const DXGI_SWAP_CHAIN_DESC& desc,
                        IDXGISwapChain** out);

  HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override;
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;
  HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID iid, void** surface) override;
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return current_; }

 private:
  SwapChain(Factory* factory, d3d12::CommandQueue* queue, const DXGI_SWAP_CHAIN_DESC& desc);
  ~SwapChain() override;
  bool CreateBuffers();
  void PaceFrame(UINT syncInterval);

  Factory* factory_;             // one reference
  d3d12::CommandQueue* queue_;   // one reference
  DXGI_SWAP_CHAIN_DESC desc_;
  std::vector<d3d12::Resource*> buffers_;  // one reference each
  UINT current_ = 0;
  long presented_ = 0;
  std::unique_ptr<SurfacePresenter> presenter_;
  std::unique_ptr<FrameCapture> capture_;
  std::chrono::steady_clock::time_point lastPresent_{};
};

}  // namespace standin::dxgi
