// DXGI 1.4 declarations for the stand-in platform: factory and flip-model swap chain.
#pragma once

#include <d3d12.h>

#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
typedef UINT DXGI_USAGE;

#define DXGI_MWA_NO_WINDOW_CHANGES (1 << 0)
#define DXGI_MWA_NO_ALT_ENTER (1 << 1)
#define DXGI_MWA_NO_PRINT_SCREEN (1 << 2)

#define DXGI_PRESENT_TEST 0x00000001UL
#define DXGI_PRESENT_DO_NOT_WAIT 0x00000008UL

#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001L)

enum DXGI_MODE_SCANLINE_ORDER {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1
};
enum DXGI_MODE_SCALING {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2
};
enum DXGI_SWAP_EFFECT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4
};

struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};
struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};
static_assert(sizeof(DXGI_MODE_DESC) == 28 && offsetof(DXGI_MODE_DESC, Format) == 16 &&
                  offsetof(DXGI_MODE_DESC, Scaling) == 24,
              "mode desc");
static_assert(sizeof(DXGI_SWAP_CHAIN_DESC) == 72 && offsetof(DXGI_SWAP_CHAIN_DESC, SampleDesc) == 28 &&
                  offsetof(DXGI_SWAP_CHAIN_DESC, BufferUsage) == 36 && offsetof(DXGI_SWAP_CHAIN_DESC, BufferCount) == 40 &&
                  offsetof(DXGI_SWAP_CHAIN_DESC, OutputWindow) == 48 && offsetof(DXGI_SWAP_CHAIN_DESC, Windowed) == 56 &&
                  offsetof(DXGI_SWAP_CHAIN_DESC, SwapEffect) == 60 && offsetof(DXGI_SWAP_CHAIN_DESC, Flags) == 64,
              "swap chain desc");

DEFINE_GUID(IID_IDXGIObject, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x01);
DEFINE_GUID(IID_IDXGIDeviceSubObject, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x02);
DEFINE_GUID(IID_IDXGIFactory, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x03);
DEFINE_GUID(IID_IDXGIFactory1, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x04);
DEFINE_GUID(IID_IDXGIFactory2, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x05);
DEFINE_GUID(IID_IDXGIFactory3, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x06);
DEFINE_GUID(IID_IDXGIFactory4, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x07);
DEFINE_GUID(IID_IDXGISwapChain, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x08);
DEFINE_GUID(IID_IDXGISwapChain1, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x09);
DEFINE_GUID(IID_IDXGISwapChain2, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x0a);
DEFINE_GUID(IID_IDXGISwapChain3, 0x6e2f1b02, 0x4d3c, 0x4e7f, 0x90, 0x22, 0x31, 0x8b, 0xa5, 0xd4, 0x00, 0x0b);

struct IDXGIObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) = 0;
};
struct IDXGIDeviceSubObject : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) = 0;
};

struct IDXGISwapChain : public IDXGIDeviceSubObject {
  virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
};
struct IDXGISwapChain1 : public IDXGISwapChain {};
struct IDXGISwapChain2 : public IDXGISwapChain1 {};
struct IDXGISwapChain3 : public IDXGISwapChain2 {
  virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
};

struct IDXGIFactory : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                                    IDXGISwapChain** swapChain) = 0;
};
struct IDXGIFactory1 : public IDXGIFactory {};
struct IDXGIFactory2 : public IDXGIFactory1 {};
struct IDXGIFactory3 : public IDXGIFactory2 {};
struct IDXGIFactory4 : public IDXGIFactory3 {};

extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** factory);
