#include "factory.h"

#include <common/validation.h>
#include <win32/native_window.h>

#include "swap_chain.h"

namespace standin::dxgi {
namespace {

constexpr UINT kAssociationFlags = DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN;

HRESULT Refuse(const char* call, const char* what) {
  ReportError("DXGI", call, "invalid-call", "%s", what);
  return DXGI_ERROR_INVALID_CALL;
}

}  // namespace

HRESULT Factory::Create(REFIID iid, void** out) {
  if (!out) return Refuse("CreateDXGIFactory1", "the output pointer is null");
  *out = nullptr;
  return HandOver(new Factory(), iid, out);
}

HRESULT Factory::GetParent(REFIID, void** parent) {
  if (parent) *parent = nullptr;
  return E_NOINTERFACE;  // the adapter objects are not part of the stand-in
}

HRESULT Factory::MakeWindowAssociation(HWND window, UINT flags) {
  STANDIN_RECORD(calls::Method(this, "MakeWindowAssociation", window, calls::WindowAssociation(flags)));
  const char* call = "IDXGIFactory::MakeWindowAssociation";
  if (flags & ~kAssociationFlags) return Refuse(call, "unknown DXGI_MWA flags");
  if (window && !win32::IsLiveWindow(window)) return Refuse(call, "the window handle is not a window");
  associated_ = window;
  associationFlags_ = flags;
  return S_OK;
}

HRESULT Factory::GetWindowAssociation(HWND* window) {
  if (!window) return Refuse("IDXGIFactory::GetWindowAssociation", "the output pointer is null");
  *window = associated_;
  return S_OK;
}

HRESULT Factory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
  STANDIN_RECORD(calls::Method(this, "CreateSwapChain", device, desc).Creates(swapChain, ObjectKind::SwapChain));
  const char* call = "IDXGIFactory::CreateSwapChain";
  if (!swapChain) return Refuse(call, "the output pointer is null");
  *swapChain = nullptr;
  if (!device || !desc) return Refuse(call, "the device or the description is null");
  ID3D12CommandQueue* queue = nullptr;
  if (FAILED(device->QueryInterface(IID_ID3D12CommandQueue, reinterpret_cast<void**>(&queue)))) {
    return Refuse(call, "Direct3D 12 swap chains are made on a command queue");
  }
  HRESULT result = SwapChain::Create(this, queue, *desc, swapChain);
  queue->Release();
  return result;
}

}  // namespace standin::dxgi

extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** factory) {
  STANDIN_RECORD(standin::calls::Function("CreateDXGIFactory1", riid).Creates(factory, standin::ObjectKind::Factory));
  return standin::dxgi::Factory::Create(riid, factory);
}
