// IDXGIFactory4: makes flip-model swap chains on a Direct3D 12 command queue.
#pragma once

#include <common/com_object.h>

namespace standin::dxgi {

class Factory final : public ComObject<IDXGIFactory4, ObjectKind::Factory> {
 public:
  static HRESULT Create(REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override;
  // Alt+Enter never changes a stand-in window (there is no exclusive full screen), so
  // DXGI_MWA_NO_ALT_ENTER holds whatever the flags; they are checked and kept.
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) override;
  HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) override;
  HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                            IDXGISwapChain** swapChain) override;

 private:
  Factory() = default;
  ~Factory() override = default;

  HWND associated_ = nullptr;
  UINT associationFlags_ = 0;
};

}  // namespace standin::dxgi
